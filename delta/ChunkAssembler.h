// Builds a file from its chunk index: the chunks a plan found locally, the others fetched.
#pragma once

#include "delta/ChunkIndex.h"
#include "delta/ChunkPlan.h"
#include "platform/KeptPart.h"

#include <functional>
#include <string>
#include <vector>

namespace tavik::delta {

// The stored bytes of a chunk (from the server, in the signed mode); throws to stop.
using TFetchChunk = std::function<std::string(const TChunk& chunk)>;

// Writes index's file into part (the caller's kept part, beside the file it will replace, opened as kept
// parts are: no link followed, nothing else's bytes written): keeps plan.KeptBytes of what is there, then
// appends every chunk in order, from the seeds plan was made with or from fetch, each fetched chunk
// expanded and its size and SHA-256 checked before a byte of it is written, so the part always holds
// whole chunks of the new file and a later try keeps them. Checks the whole file's size and SHA-256
// (fileHash) at the end; the caller then commits the part over the file. Memory: one chunk at a time.
// Throws Exception naming the chunk that does not match (the part keeps the chunks before it), any error
// of fetch as it is, and Exception when the finished file does not match (a seed changed meanwhile),
// after emptying the part.
void AssembleChunks(const TChunkIndex& index, const TChunkPlan& plan, const std::vector<std::string>& seeds,
                    TKeptPart& part, const TSha256Digest& fileHash, const TFetchChunk& fetch);

} // namespace tavik::delta

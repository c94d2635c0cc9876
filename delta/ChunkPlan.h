// Which chunks of a file a player already has, and what must travel for the rest.
#pragma once

#include "delta/ChunkIndex.h"
#include "platform/KeptPart.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::delta {

struct TLocalChunk {
    std::size_t Seed = 0; // position in the seeds given to PlanChunks
    uint64_t Offset = 0;  // where its bytes start in that seed
};

struct TChunkPlan {
    uint64_t KeptBytes = 0; // the prefix of the kept part that is the new file's own (whole chunks)
    std::size_t KeptChunks = 0;
    std::vector<std::optional<TLocalChunk>> Sources; // per chunk after the kept ones: where it is, if local
    std::vector<std::size_t> Missing;                // the chunks to fetch, each hash once, in file order
    uint64_t TravelBytes = 0;                        // their stored sizes, added up
    uint64_t LocalBytes = 0;                         // plain bytes the seeds and the kept part give
};

// Plans index's file. keptPart (nullptr: none) is what an earlier try wrote: its chunks are checked in
// order and the run that matches is kept. Each seed (an old file; missing ones are passed over) is cut
// with the index's cutter, and a chunk of the size of a missing one is hashed, so a chunk found anywhere
// in it counts, moved or not; then the spans of still missing chunks are hashed at the index's own
// offsets. Reads each seed about once; memory grows with the number of chunks only. Throws Exception when
// a seed that exists cannot be read.
TChunkPlan PlanChunks(const TChunkIndex& index, const std::vector<std::string>& seeds,
                      TKeptPart* keptPart = nullptr);

// Whether fetching the chunks costs fewer bytes than the whole download of wholeBytes (its compressed
// copy, when there is one): the index has already travelled, the chunks' requests cost a little each.
bool ChunksPayOff(const TChunkPlan& plan, uint64_t wholeBytes);

} // namespace tavik::delta

// Cuts a file into chunks and makes its index (the publisher's side).
#pragma once

#include "delta/ChunkIndex.h"

#include <functional>
#include <string>

namespace tavik::delta {

// Stores one chunk (its SHA-256 and plain bytes) unless it is stored already; returns its stored size.
using TStoreChunk = std::function<uint32_t(const TSha256Digest& hash, const uint8_t* data, std::size_t size)>;

// The index of the file at nativePath, each chunk handed to store in order. Reads the file once, a block
// at a time, showing onRead (when given) every byte read. Throws EFOpenError or Exception when it cannot
// be read, and what store throws.
TChunkIndex IndexFile(const TCutterParams& params, const std::string& nativePath, const TStoreChunk& store,
                      const TOnRead& onRead = nullptr);

} // namespace tavik::delta

// A file's chunk index: how the file is cut and which chunks, in order, make it. Binary, little-endian:
//   offset  size  field
//        0     8  "TAVIKCI1"
//        8     4  smallest chunk, 12: average chunk, 16: largest chunk (the cutter's parameters)
//       20     4  how chunks are stored: 1 = zlib stream (RFC 1950)
//       24     8  the file's size
//       32     8  the number of chunks N
//       40  N*40  per chunk: 32 bytes SHA-256 of its plain bytes, 4 its plain size, 4 its stored size
// A chunk is stored once, at chunks/<first 2 hex digits>/<64 hex digits>.z below the group's base URL.
#pragma once

#include "delta/Cutter.h"
#include "signing/Sha256.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::delta {

constexpr uint32_t StoredZlib = 1;

struct TChunk {
    TSha256Digest Hash{};
    uint32_t Size = 0;       // plain bytes
    uint32_t StoredSize = 0; // bytes of its file in the store (what travels)
};

struct TChunkIndex {
    TCutterParams Params;
    uint32_t Storage = StoredZlib;
    uint64_t FileSize = 0;
    std::vector<TChunk> Chunks;
};

// The largest index the readers take: a 64 GiB file cut at the smallest average.
constexpr uint64_t MaxIndexBytes = 40 + 40 * ((uint64_t(64) << 30) / 1024);

std::string FormatChunkIndex(const TChunkIndex& index);
// Throws Exception "Damaged chunk index: ..." for anything but a well-formed index: a wrong header,
// parameters the cutter refuses, an unknown storage, a length that disagrees with N, a chunk of no bytes
// or above the largest, a stored size no compressor gives, sizes that do not add up to the file's, one
// hash at two sizes.
TChunkIndex ParseChunkIndex(std::string_view bytes);

// "chunks/ab/abcdef...64 hex.z": where a chunk lies below its group's base URL.
std::string ChunkLocation(const TSha256Digest& hash);

} // namespace tavik::delta

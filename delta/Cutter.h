// Content-defined chunking (FastCDC: a gear hash with normalised cut masks). The same bytes give the same
// boundaries on every system and build, so a file cut by the publisher and an old copy cut by a player
// agree wherever their bytes agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavik::delta {

struct TCutterParams {
    uint32_t Min = 0;
    uint32_t Average = 0; // a power of two
    uint32_t Max = 0;
};

// Average, with Min a quarter and Max four times it.
TCutterParams CutterParamsFor(uint32_t average);
// Why params cannot cut (empty: they can): a power-of-two average from 1 KiB to 4 MiB, Min at least 64
// and below Average, Max above it and at most 16 MiB.
std::string CutterParamsProblem(const TCutterParams& params);

// Where the next chunk of data[0, size) ends: a length from 1 to size, at most params.Max. A length below
// size is a boundary of the content; size itself means "no boundary yet" unless size >= Max or the data
// ends there. Params must be valid.
std::size_t NextCut(const TCutterParams& params, const uint8_t* data, std::size_t size);

// The file's bytes as they are read, in order, each byte once.
using TOnRead = std::function<void(const uint8_t* data, std::size_t size)>;

// Cuts a whole file, reading it in blocks of a few Max; each chunk (offset in the file, its bytes) goes to
// onChunk in order, and what was read to onRead (when given) first. Memory is bounded by the block.
// Throws EFOpenError or Exception when the file cannot be opened or read.
void CutFile(const TCutterParams& params, const std::string& nativePath,
             const std::function<void(uint64_t offset, const uint8_t* data, std::size_t size)>& onChunk,
             const TOnRead& onRead = nullptr);

} // namespace tavik::delta

// The stored form of a chunk: a zlib stream of its plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavik::delta {

// CompressChunk for many chunks: the same bytes out, with zlib's state and the output kept from one chunk
// to the next (a fresh deflate state per chunk cost more than the deflate itself).
class TChunkCompressor {
public:
    TChunkCompressor();
    ~TChunkCompressor();
    TChunkCompressor(const TChunkCompressor&) = delete;
    TChunkCompressor& operator=(const TChunkCompressor&) = delete;

    // The stored form of the chunk; valid until the next call. Throws Exception when zlib fails.
    std::string_view Compress(const uint8_t* data, std::size_t size);

private:
    struct TStreams;
    std::unique_ptr<TStreams> FStreams;
};

// zlib at its default level (the ratio of level 9 at twice its speed), or stored blocks when a sample of
// the chunk does not shrink: the same bytes always give the same stream.
std::string CompressChunk(const uint8_t* data, std::size_t size);
// The plain bytes of a stored chunk of plainSize bytes. Throws Exception "Damaged chunk ..." for a stream
// that is not zlib, is cut short, holds another size or has bytes after its end.
std::string ExpandChunk(std::string_view stored, uint32_t plainSize);

} // namespace tavik::delta

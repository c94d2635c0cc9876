#include "delta/ChunkStorage.h"

#include "platform/Errors.h"

#include <zlib.h>

namespace tavik::delta {

namespace {

std::string Compressed(const uint8_t* data, std::size_t size, int level) {
    uLongf length = compressBound(static_cast<uLong>(size));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, data, static_cast<uLong>(size), level) !=
        Z_OK)
        throw Exception("zlib: cannot compress a chunk");
    out.resize(length);
    return out;
}

// Whether the chunk's first bytes shrink at all: deflate spends as long on random bytes (packed or
// already compressed game data) as on text, for nothing.
bool LooksCompressible(const uint8_t* data, std::size_t size) {
    constexpr std::size_t Sample = 4096;
    const std::size_t sample = size < Sample ? size : Sample;
    return Compressed(data, sample, 1).size() < sample - sample / 32;
}

} // namespace

std::string CompressChunk(const uint8_t* data, std::size_t size) {
    return Compressed(data, size, LooksCompressible(data, size) ? Z_DEFAULT_COMPRESSION : Z_NO_COMPRESSION);
}

std::string ExpandChunk(std::string_view stored, uint32_t plainSize) {
    // One byte more than promised shows a stream that holds more.
    std::string out(std::size_t(plainSize) + 1, '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw Exception("zlib: cannot start expanding");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    stream.avail_in = static_cast<uInt>(stored.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.total_out == plainSize && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        throw Exception("Damaged chunk: it does not expand to its " + std::to_string(plainSize) + " bytes");
    out.resize(plainSize);
    return out;
}

} // namespace tavik::delta

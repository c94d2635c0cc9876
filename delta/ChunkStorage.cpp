#include "delta/ChunkStorage.h"

#include "platform/Errors.h"

#include <zlib.h>

namespace tavik::delta {

namespace {

constexpr std::size_t Sample = 4096;

// One deflate state at one level, reset for each chunk: the bytes are those of compress2 at that level.
class TDeflater {
public:
    explicit TDeflater(int level) {
        if (deflateInit(&FStream, level) != Z_OK)
            throw Exception("zlib: cannot start compressing");
    }
    ~TDeflater() { deflateEnd(&FStream); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // The stream goes to the start of out, grown when needed; Length() bytes of it.
    void Compress(const uint8_t* data, std::size_t size, std::string& out) {
        if (deflateReset(&FStream) != Z_OK)
            throw Exception("zlib: cannot compress a chunk");
        // Exactly the room compress2 is given: stored blocks are cut by the room there is.
        const uLong bound = compressBound(static_cast<uLong>(size));
        if (out.size() < bound)
            out.resize(bound);
        FStream.next_in = const_cast<Bytef*>(data);
        FStream.avail_in = static_cast<uInt>(size);
        FStream.next_out = reinterpret_cast<Bytef*>(out.data());
        FStream.avail_out = static_cast<uInt>(bound);
        if (deflate(&FStream, Z_FINISH) != Z_STREAM_END)
            throw Exception("zlib: cannot compress a chunk");
        FLength = FStream.total_out;
    }
    std::size_t Length() const { return FLength; }

private:
    z_stream FStream{};
    std::size_t FLength = 0;
};

} // namespace

struct TChunkCompressor::TStreams {
    TDeflater Probe{1}, Normal{Z_DEFAULT_COMPRESSION}, Stored{Z_NO_COMPRESSION};
    std::string ProbeOut, Out;
};

TChunkCompressor::TChunkCompressor() : FStreams(std::make_unique<TStreams>()) {}
TChunkCompressor::~TChunkCompressor() = default;

std::string_view TChunkCompressor::Compress(const uint8_t* data, std::size_t size) {
    TStreams& s = *FStreams;
    // Whether the chunk's first bytes shrink at all: deflate spends as long on random bytes (packed or
    // already compressed game data) as on text, for nothing.
    const std::size_t sample = size < Sample ? size : Sample;
    s.Probe.Compress(data, sample, s.ProbeOut);
    TDeflater& deflater = s.Probe.Length() < sample - sample / 32 ? s.Normal : s.Stored;
    deflater.Compress(data, size, s.Out);
    return std::string_view(s.Out.data(), deflater.Length());
}

std::string CompressChunk(const uint8_t* data, std::size_t size) {
    TChunkCompressor compressor;
    return std::string(compressor.Compress(data, size));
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

/*
 * Inflates one gzip member through two fixed 256 KiB buffers, so memory use does not grow with the
 * content. One loop refills the input when zlib has used it up, inflates into an output buffer
 * that starts empty each round, and passes the result to the sink. The sink gets content before
 * zlib has compared the CRC and length at the end, so a caller must hold it back until InflateGzip
 * returns.
 */
#include "unpack/GzipStream.h"

#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace tavik::unpack {
namespace {

constexpr std::size_t BlockSize = 256 * 1024;
constexpr unsigned char GzipMagic[2] = {0x1f, 0x8b};

struct TInflateStream {
    z_stream Stream{};
    TInflateStream() {
        // 16 + 15: a gzip wrapper only, whose CRC-32 and length zlib checks at the end.
        if (inflateInit2(&Stream, 16 + 15) != Z_OK)
            throw Exception("zlib: cannot start unpacking");
    }
    ~TInflateStream() { inflateEnd(&Stream); }
    // The destructor frees zlib's state through Stream, so a copied object would free the same
    // state twice.
    TInflateStream(const TInflateStream&) = delete;
    TInflateStream& operator=(const TInflateStream&) = delete;
};

std::string ZlibReason(const z_stream& stream, int status) {
    if (status == Z_MEM_ERROR)
        return "not enough memory to unpack";
    return std::string("damaged (") + (stream.msg ? stream.msg : "zlib error " + std::to_string(status)) +
           ")";
}

} // namespace

void InflateGzip(const TCopySource& input, uint64_t limit, const TContentSink& sink) {
    std::vector<char> in(BlockSize), out(BlockSize);
    TInflateStream inflater;
    z_stream& stream = inflater.Stream;
    uint64_t total = 0;
    bool atEnd = false;
    std::size_t magicSeen = 0; // bytes of gzip's magic number checked so far, in whatever pieces they come
    for (;;) {
        if (stream.avail_in == 0 && !atEnd) {
            const std::size_t n = input(in.data(), in.size());
            atEnd = n == 0;
            for (std::size_t i = 0; i < n && magicSeen < 2; ++i, ++magicSeen)
                if (static_cast<unsigned char>(in[i]) != GzipMagic[magicSeen])
                    throw EDamagedCopy("not a gzip file");
            if (atEnd && magicSeen < 2)
                throw EDamagedCopy(magicSeen == 0 ? "the copy is empty" : "not a gzip file");
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(n);
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that this call could make no progress, for example when the input
        // has run out; the truncation check below decides whether that is the end.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw EDamagedCopy(ZlibReason(stream, status));
        const std::size_t produced = out.size() - stream.avail_out;
        // total never exceeds limit, so this subtraction cannot wrap, while total + produced
        // could. With limit 100 and total 90, a block of 11 bytes throws before the sink sees it.
        if (produced > limit - total)
            throw EDamagedCopy("unpacks to more than " + std::to_string(limit) + " bytes");
        total += produced;
        if (produced > 0)
            sink(out.data(), produced);
        if (status == Z_STREAM_END)
            break;
        // No output room left over and nothing more to read: the member stops before its end.
        if (atEnd && stream.avail_in == 0 && stream.avail_out > 0)
            throw EDamagedCopy("truncated");
    }
    char extra = 0;
    // Trailing data may already sit in the buffer or still be unread, so both places are checked;
    // one byte is enough to tell.
    if (stream.avail_in > 0 || input(&extra, 1) > 0)
        throw EDamagedCopy("data after the end of the compressed content");
}

} // namespace tavik::unpack

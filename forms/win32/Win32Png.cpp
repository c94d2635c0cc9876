/*
 * Encodes an RGB pixel buffer as a complete PNG in memory and then writes it to disk in one go.
 * The rows are first joined with their filter bytes and deflated, then wrapped in chunks behind
 * the signature. Bad dimensions or a failed compression return before the path is opened, so an
 * existing file is truncated only once the new image is ready.
 */
#include "forms/win32/Win32Png.h"

#include <zlib.h>

#include <fstream>

namespace tavik::win32 {
namespace {

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, without the type or the CRC, so an empty chunk such as
    // IEND stores 0.
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    PutBigEndian(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
}

} // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    // The buffer must match the size exactly: a 2 by 2 image needs 12 bytes. The copy loop below
    // relies on this to stay inside rgb.
    if (width <= 0 || height <= 0 || rgb.size() != stride * static_cast<std::size_t>(height))
        return false;
    // Every row starts with its filter type; 0 leaves the row as it is.
    std::string raw;
    raw.reserve((stride + 1) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(rgb.data()) + stride * static_cast<std::size_t>(row),
                   stride);
    }
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    // In and out: compress2 takes the room available and leaves the bytes really used, to which
    // packed is then cut.
    uLongf packedSize = static_cast<uLongf>(packed.size());
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::string header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits per sample, RGB, deflate, no interlace
    std::string file("\x89PNG\r\n\x1a\n", 8);
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing flushes the buffered bytes, so a write error that shows up only then still makes the
    // result false.
    out.close();
    return !out.fail();
}

} // namespace tavik::win32

// TavikUnpack's reading of a gzip copy: any bytes, handed over in pieces of the size the first byte picks.
// A copy that is accepted is one gzip member with nothing after it, whose length field is the length of
// what came out; nothing accepted or refused ever hands over more than the limit.
#include "FuzzCheck.h"
#include "unpack/GzipStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace tavik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 16 == 0 ? 1 << 16 : data[0] % 16;
    const uint8_t* copy = data + 1;
    const std::size_t length = size - 1;
    constexpr uint64_t Limit = 1 << 20;
    std::size_t at = 0;
    uint64_t total = 0;
    const auto read = [&](char* into, std::size_t wanted) {
        const std::size_t n = std::min({wanted, piece, length - at});
        std::memcpy(into, copy + at, n);
        at += n;
        return n;
    };
    try {
        unpack::InflateGzip(read, Limit, [&total](const char*, std::size_t n) { total += n; });
    } catch (const unpack::EDamagedCopy&) {
        FUZZ_CHECK(total <= Limit);
        return 0;
    }
    FUZZ_CHECK(total <= Limit && at == length && length >= 18 && copy[0] == 0x1f && copy[1] == 0x8b);
    const uint32_t isize = copy[length - 4] | copy[length - 3] << 8 | copy[length - 2] << 16 |
                           static_cast<uint32_t>(copy[length - 1]) << 24;
    FUZZ_CHECK(isize == static_cast<uint32_t>(total));
    return 0;
}

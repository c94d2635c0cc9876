/*
 * Splits a file into chunks whose ends depend on the bytes themselves, so equal stretches of two
 * files tend to be cut alike even at different offsets. CutFile keeps a sliding block of the file
 * and asks NextCut for the length of the next chunk; NextCut rolls a hash over the bytes and stops
 * where its top bits are all zero. The parameters are expected to have passed CutterParamsProblem,
 * as neither function checks them again.
 */
#include "delta/Cutter.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tavik::delta {
namespace {

// The gear table from a fixed SplitMix64 sequence, made at compile time: part of the chunk format.
constexpr std::array<uint64_t, 256> MakeGear() {
    std::array<uint64_t, 256> gear{};
    uint64_t state = 0x5461766b43444331u; // "TavkCDC1"
    for (uint64_t& value : gear) {
        state += 0x9e3779b97f4a7c15u;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        value = z ^ (z >> 31);
    }
    return gear;
}
// Changing a single entry moves the boundaries, and chunks cut with the old table would no longer
// match.
constexpr std::array<uint64_t, 256> Gear = MakeGear();

// The top bits of the hash see the most recent 64 bytes; a mask of n top bits cuts once in 2^n positions.
constexpr uint64_t TopBits(unsigned n) {
    // Shifting a 64-bit value by 64 is undefined, so n == 0 is answered apart. TopBits(10) gives
    // 0xFFC0000000000000.
    return n == 0 ? 0 : ~uint64_t(0) << (64 - n);
}

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

TCutterParams CutterParamsFor(uint32_t average) {
    // An average of 64 KiB gives 16, 64 and 256 KiB. The range is not checked here.
    return {average / 4, average, average * 4};
}

std::string CutterParamsProblem(const TCutterParams& params) {
    // The power of two lets NextCut read the bit count from the trailing zeros; at least 1024
    // means at least 10 bits, so bits - 2 stays positive.
    if (params.Average < 1024 || params.Average > 4u << 20 || !std::has_single_bit(params.Average))
        return "the average chunk size must be a power of two from 1 KiB to 4 MiB";
    if (params.Min < 64 || params.Min >= params.Average)
        return "the smallest chunk must be at least 64 bytes and below the average";
    // This limit also holds the block of CutFile to 64 MiB.
    if (params.Max <= params.Average || params.Max > 16u << 20)
        return "the largest chunk must be above the average and at most 16 MiB";
    return {};
}

std::size_t NextCut(const TCutterParams& params, const uint8_t* data, std::size_t size) {
    if (size <= params.Min)
        return size;
    const std::size_t end = size < params.Max ? size : params.Max;
    const std::size_t normal = end < params.Average ? end : params.Average;
    // Normalised chunking: harder to cut before the average, easier after, so sizes cluster around it.
    const unsigned bits = static_cast<unsigned>(std::countr_zero(params.Average));
    // For an average of 4096, bits is 12: up to the average a cut needs 14 zero bits (one position
    // in 16384), past it only 10 (one in 1024).
    const uint64_t maskSmall = TopBits(bits + 2), maskLarge = TopBits(bits - 2);
    uint64_t hash = 0;
    // Bytes before Min are neither hashed nor tested, so a cut found by the hash is at least Min +
    // 1 long.
    std::size_t i = params.Min;
    for (; i < normal; ++i) {
        hash = (hash << 1) + Gear[data[i]];
        if ((hash & maskSmall) == 0)
            return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + Gear[data[i]];
        if ((hash & maskLarge) == 0)
            return i + 1;
    }
    return end;
}

void CutFile(const TCutterParams& params, const std::string& nativePath,
             const std::function<void(uint64_t, const uint8_t*, std::size_t)>& onChunk,
             const TOnRead& onRead) {
    const std::unique_ptr<std::FILE, TFileCloser> file(OpenCFile(nativePath, "rb"));
    if (!file)
        throw EFOpenError("Cannot open file \"" + nativePath + "\". " + SysErrorMessage(errno));
    std::vector<uint8_t> block(std::size_t(params.Max) * 4);
    std::size_t filled = 0, start = 0;
    uint64_t offset = 0;
    bool atEnd = false;
    for (;;) {
        // Unless the file has ended, NextCut must see at least Max bytes; otherwise the end of the
        // block would become a boundary.
        if (!atEnd && filled - start < params.Max) {
            // The unread tail moves to the front so that the next chunk is contiguous. This
            // overwrites the block, so the pointers given to onChunk and onRead hold only during
            // the call.
            std::memmove(block.data(), block.data() + start, filled - start);
            filled -= start;
            start = 0;
            const std::size_t n = std::fread(block.data() + filled, 1, block.size() - filled, file.get());
            if (std::ferror(file.get()))
                throw Exception("Cannot read file \"" + nativePath + "\".");
            if (onRead && n > 0)
                onRead(block.data() + filled, n);
            filled += n;
            // A file that ends exactly at the end of the block is noticed on the next refill,
            // which reads 0 bytes.
            atEnd = filled < block.size();
        }
        if (start == filled)
            return;
        const std::size_t cut = NextCut(params, block.data() + start, filled - start);
        onChunk(offset, block.data() + start, cut);
        offset += cut;
        start += cut;
    }
}

} // namespace tavik::delta

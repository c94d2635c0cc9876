/*
 * Writes a chunk index to its binary form and reads it back, with the same fixed offsets on both
 * sides. Reading goes from the header to the length, then through the entries, and ends with the
 * checks that need all of them: the sum of sizes and one size per hash. A failed check throws
 * through Damaged, so a caller gets a complete index or none.
 */
#include "delta/ChunkIndex.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>

namespace tavik::delta {
namespace {

// Listed as single characters, so there is no closing zero and sizeof gives the 8 bytes the header
// holds.
constexpr char Magic[8] = {'T', 'A', 'V', 'I', 'K', 'C', 'I', '1'};
constexpr std::size_t HeaderSize = 40, EntrySize = 40;

// Shifts put the low byte first whatever the machine's byte order: 0x1234 in 4 bytes becomes 34 12
// 00 00.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Starts at the highest byte and shifts it up. It checks no bounds, so the caller must know that
// at + bytes lies within the text.
uint64_t Get(std::string_view in, std::size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(in[at + i]);
    return value;
}

[[noreturn]] void Damaged(const std::string& why) {
    throw Exception("Damaged chunk index: " + why);
}

// What zlib can make of size bytes at worst (deflateBound's stored-block bound, with room to spare).
uint64_t MostStored(uint64_t size) {
    // For 65536 bytes: 65536 + 65 + 4 * 5 + 64 = 65685.
    return size + size / 1000 + (size >> 14) * 5 + 64;
}

// One hash is one content, so one size: an index that gives a hash two sizes describes no file.
void RefuseTwoSizes(const std::vector<TChunk>& chunks) {
    // Positions are sorted instead of the chunks, whose order is the file's content.
    std::vector<std::size_t> order(chunks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(chunks[a].Hash, a) < std::tie(chunks[b].Hash, b);
    });
    // Equal hashes now stand side by side, so if a hash has two sizes, some pair of neighbours
    // differs.
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::size_t a = order[k - 1], b = order[k];
        if (chunks[a].Hash == chunks[b].Hash && chunks[a].Size != chunks[b].Size)
            Damaged("chunks " + std::to_string(a) + " and " + std::to_string(b) +
                    " have one hash and two sizes");
    }
}

} // namespace

std::string FormatChunkIndex(const TChunkIndex& index) {
    std::string out(Magic, sizeof Magic);
    Put(out, index.Params.Min, 4);
    Put(out, index.Params.Average, 4);
    Put(out, index.Params.Max, 4);
    Put(out, index.Storage, 4);
    Put(out, index.FileSize, 8);
    Put(out, index.Chunks.size(), 8);
    for (const TChunk& chunk : index.Chunks) {
        out.append(reinterpret_cast<const char*>(chunk.Hash.data()), chunk.Hash.size());
        Put(out, chunk.Size, 4);
        Put(out, chunk.StoredSize, 4);
    }
    return out;
}

TChunkIndex ParseChunkIndex(std::string_view bytes) {
    if (bytes.size() < HeaderSize || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        Damaged("no index header");
    if (bytes.size() > MaxIndexBytes)
        Damaged("too long");
    TChunkIndex index;
    index.Params = {static_cast<uint32_t>(Get(bytes, 8, 4)), static_cast<uint32_t>(Get(bytes, 12, 4)),
                    static_cast<uint32_t>(Get(bytes, 16, 4))};
    if (const std::string problem = CutterParamsProblem(index.Params); !problem.empty())
        Damaged(problem);
    index.Storage = static_cast<uint32_t>(Get(bytes, 20, 4));
    if (index.Storage != StoredZlib)
        Damaged("unknown chunk storage " + std::to_string(index.Storage));
    index.FileSize = Get(bytes, 24, 8);
    const uint64_t count = Get(bytes, 32, 8);
    // Compared before the resize, so a false count cannot claim memory. 120 bytes hold (120 - 40)
    // / 40 = 2 chunks with no remainder; dividing the length avoids the overflow that multiplying
    // a huge count could cause.
    if (count != (bytes.size() - HeaderSize) / EntrySize || (bytes.size() - HeaderSize) % EntrySize != 0)
        Damaged("its length does not hold " + std::to_string(count) + " chunks");
    index.Chunks.resize(count);
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const std::size_t at = HeaderSize + i * EntrySize;
        TChunk& chunk = index.Chunks[i];
        std::memcpy(chunk.Hash.data(), bytes.data() + at, chunk.Hash.size());
        chunk.Size = static_cast<uint32_t>(Get(bytes, at + 32, 4));
        chunk.StoredSize = static_cast<uint32_t>(Get(bytes, at + 36, 4));
        if (chunk.Size == 0 || chunk.Size > index.Params.Max)
            Damaged("chunk " + std::to_string(i) + " has a size the cutter never gives");
        if (chunk.StoredSize == 0 || chunk.StoredSize > MostStored(chunk.Size))
            Damaged("chunk " + std::to_string(i) + " has a stored size no compressor gives");
        // Cannot overflow: MaxIndexBytes allows at most 2^26 entries, each below 2^32 bytes.
        total += chunk.Size;
    }
    if (total != index.FileSize)
        Damaged("its chunks add up to " + std::to_string(total) + " bytes, not the file's " +
                std::to_string(index.FileSize));
    RefuseTwoSizes(index.Chunks);
    return index;
}

std::string ChunkLocation(const TSha256Digest& hash) {
    const std::string hex = ToHex(hash);
    return "chunks/" + hex.substr(0, 2) + "/" + hex + ".z";
}

} // namespace tavik::delta

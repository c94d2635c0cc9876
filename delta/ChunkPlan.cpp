#include "delta/ChunkPlan.h"

#include "delta/SeedReader.h"
#include "platform/Errors.h"

#include <map>
#include <set>
#include <unordered_map>

namespace tavik::delta {
namespace {

struct TDigestHash {
    std::size_t operator()(const TSha256Digest& digest) const {
        std::size_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | digest[i];
        return value;
    }
};

// What is still wanted, by hash, with the sizes that could match (a cut chunk of another size is not
// hashed at all). A chunk is found by its hash and its size together: an index the reader would refuse,
// one hash at two sizes, plans as well as any other (its odd chunk is never found, so it travels).
class TWanted {
public:
    TWanted(const TChunkIndex& index, std::size_t from) : FChunks(index.Chunks) {
        for (std::size_t i = from; i < FChunks.size(); ++i) {
            FPositions[FChunks[i].Hash].push_back(i);
            ++FSizes[FChunks[i].Size];
        }
    }
    bool SizeWanted(uint32_t size) const { return FSizes.count(size) != 0; }
    // The positions of the chunks of this hash and size, which are then wanted no more.
    std::vector<std::size_t> Take(const TSha256Digest& hash, uint32_t size) {
        const auto found = FPositions.find(hash);
        if (found == FPositions.end())
            return {};
        std::vector<std::size_t> taken, left;
        for (const std::size_t i : found->second)
            (FChunks[i].Size == size ? taken : left).push_back(i);
        if (left.empty())
            FPositions.erase(found);
        else
            found->second = std::move(left);
        // Counted once per wanted chunk of this size, so at least as many as were taken.
        if (const auto sizes = FSizes.find(size);
            sizes != FSizes.end() && (sizes->second -= taken.size()) == 0)
            FSizes.erase(sizes);
        return taken;
    }
    bool Empty() const { return FPositions.empty(); }

private:
    const std::vector<TChunk>& FChunks;
    std::unordered_map<TSha256Digest, std::vector<std::size_t>, TDigestHash> FPositions;
    std::map<uint32_t, std::size_t> FSizes;
};

// The run of whole chunks at the start of the kept part that are the new file's.
void KeepPart(const TChunkIndex& index, TKeptPart& part, TChunkPlan& plan) {
    for (const TChunk& chunk : index.Chunks) {
        if (plan.KeptBytes + chunk.Size > part.Size() ||
            Sha256(ReadKeptSpan(part, plan.KeptBytes, chunk.Size)) != chunk.Hash)
            break;
        plan.KeptBytes += chunk.Size;
        ++plan.KeptChunks;
    }
}

void Found(const TChunkIndex& index, TChunkPlan& plan, const std::vector<std::size_t>& positions,
           std::size_t seed, uint64_t offset) {
    for (const std::size_t i : positions) {
        plan.Sources[i - plan.KeptChunks] = TLocalChunk{seed, offset};
        plan.LocalBytes += index.Chunks[i].Size;
    }
}

void SearchSeed(const TChunkIndex& index, const std::string& path, std::size_t seed, TWanted& wanted,
                TChunkPlan& plan) {
    std::optional<TSeedReader> reader = TSeedReader::Open(path);
    if (!reader)
        return;
    CutFile(index.Params, path, [&](uint64_t offset, const uint8_t* data, std::size_t size) {
        if (wanted.Empty() || !wanted.SizeWanted(static_cast<uint32_t>(size)))
            return;
        Found(index, plan,
              wanted.Take(Sha256(std::string_view(reinterpret_cast<const char*>(data), size)),
                          static_cast<uint32_t>(size)),
              seed, offset);
    });
    // A file cut at other places (an old release cut otherwise, a part cut short) may still hold a chunk
    // where the new file has it.
    uint64_t offset = plan.KeptBytes;
    for (std::size_t i = plan.KeptChunks; i < index.Chunks.size() && !wanted.Empty(); ++i) {
        const TChunk& chunk = index.Chunks[i];
        if (!plan.Sources[i - plan.KeptChunks] && offset + chunk.Size <= reader->Size() &&
            reader->HashOf(offset, chunk.Size) == chunk.Hash)
            Found(index, plan, wanted.Take(chunk.Hash, chunk.Size), seed, offset);
        offset += chunk.Size;
    }
}

} // namespace

TChunkPlan PlanChunks(const TChunkIndex& index, const std::vector<std::string>& seeds, TKeptPart* keptPart) {
    TChunkPlan plan;
    if (keptPart)
        KeepPart(index, *keptPart, plan);
    plan.LocalBytes = plan.KeptBytes;
    plan.Sources.resize(index.Chunks.size() - plan.KeptChunks);
    TWanted wanted(index, plan.KeptChunks);
    for (std::size_t seed = 0; seed < seeds.size() && !wanted.Empty(); ++seed)
        SearchSeed(index, seeds[seed], seed, wanted, plan);
    std::set<TSha256Digest> fetched;
    for (std::size_t i = plan.KeptChunks; i < index.Chunks.size(); ++i)
        if (!plan.Sources[i - plan.KeptChunks] && fetched.insert(index.Chunks[i].Hash).second) {
            plan.Missing.push_back(i);
            plan.TravelBytes += index.Chunks[i].StoredSize;
        }
    return plan;
}

bool ChunksPayOff(const TChunkPlan& plan, uint64_t wholeBytes) {
    // About what a request and its answer's header cost.
    constexpr uint64_t PerRequest = 400;
    return plan.TravelBytes + PerRequest * plan.Missing.size() < wholeBytes;
}

} // namespace tavik::delta

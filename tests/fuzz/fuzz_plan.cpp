// The plan of a delta (PlanChunks) and the build it leads to (AssembleChunks), over an index that may lie:
// a new file's bytes are cut into their true index, then up to three lies told of it (a chunk given
// another's hash, so one hash at two sizes, another size or another stored size); the player's old copy
// is the new bytes moved round and cut short, its kept part a start of them. The first four bytes pick
// the changes, the rest are the new file. Every chunk the plan finds locally is where it says, with its
// hash and size; what is missing travels once per hash; and a build that ends is the new file.
#include "FuzzCheck.h"
#include "delta/ChunkAssembler.h"
#include "delta/ChunkIndexer.h"
#include "delta/ChunkPlan.h"
#include "delta/ChunkStorage.h"
#include "platform/Errors.h"
#include "platform/KeptPart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

using namespace tavik;
using namespace tavik::delta;

namespace {

const TCutterParams Params = CutterParamsFor(1024);

// A folder of this process's own for the files the plan reads.
const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_plan.XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return std::string(name) + "/";
    }();
    return folder;
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

// Up to three lies told of index; each takes three bytes of control.
void Lie(TChunkIndex& index, std::string_view control) {
    const std::size_t count = index.Chunks.size();
    for (std::size_t at = 0; count > 0 && at + 3 <= control.size(); at += 3) {
        TChunk& chunk = index.Chunks[static_cast<uint8_t>(control[at + 1]) % count];
        const TChunk& other = index.Chunks[static_cast<uint8_t>(control[at + 2]) % count];
        switch (static_cast<uint8_t>(control[at]) % 3) {
        case 0:
            chunk.Hash = other.Hash;
            break;
        case 1:
            chunk.Size = 1 + (chunk.Size + other.Size) % Params.Max;
            break;
        default:
            chunk.StoredSize = 1 + other.StoredSize;
            break;
        }
    }
}

void CheckPlan(const TChunkIndex& index, const TChunkPlan& plan, const std::string& seed,
               const std::string& kept) {
    FUZZ_CHECK(plan.KeptChunks <= index.Chunks.size() && plan.KeptBytes <= kept.size());
    FUZZ_CHECK(plan.Sources.size() == index.Chunks.size() - plan.KeptChunks);
    uint64_t local = plan.KeptBytes;
    std::set<TSha256Digest> unsourced;
    for (std::size_t i = plan.KeptChunks; i < index.Chunks.size(); ++i) {
        const TChunk& chunk = index.Chunks[i];
        if (const auto& source = plan.Sources[i - plan.KeptChunks]) {
            FUZZ_CHECK(source->Seed == 0 && source->Offset + chunk.Size <= seed.size());
            FUZZ_CHECK(Sha256(std::string_view(seed).substr(source->Offset, chunk.Size)) == chunk.Hash);
            local += chunk.Size;
        } else {
            unsourced.insert(chunk.Hash);
        }
    }
    FUZZ_CHECK(plan.LocalBytes == local);
    std::set<TSha256Digest> fetched;
    uint64_t travel = 0;
    for (std::size_t k = 0; k < plan.Missing.size(); ++k) {
        const std::size_t i = plan.Missing[k];
        FUZZ_CHECK(i >= plan.KeptChunks && i < index.Chunks.size() && (k == 0 || i > plan.Missing[k - 1]));
        FUZZ_CHECK(!plan.Sources[i - plan.KeptChunks] && fetched.insert(index.Chunks[i].Hash).second);
        travel += index.Chunks[i].StoredSize;
    }
    FUZZ_CHECK(fetched == unsourced && plan.TravelBytes == travel);
}

void Plan(std::string_view control, std::string_view fresh) {
    const std::string newPath = Folder() + "new", seedPath = Folder() + "old", partPath = Folder() + "part";
    Write(newPath, fresh);
    std::map<TSha256Digest, std::string> store;
    TChunkIndex index =
        IndexFile(Params, newPath, [&](const TSha256Digest& hash, const uint8_t* data, std::size_t size) {
            store[hash] = CompressChunk(data, size);
            return static_cast<uint32_t>(store[hash].size());
        });
    // The old copy: the new bytes moved round and cut short; the kept part: a start of them.
    const std::size_t turn = fresh.empty() ? 0 : static_cast<uint8_t>(control[0]) * 257u % fresh.size();
    std::string seed = std::string(fresh.substr(turn)) + std::string(fresh.substr(0, turn));
    seed.resize(seed.size() * static_cast<uint8_t>(control[1]) / 255);
    const std::string kept(fresh.substr(0, fresh.size() * static_cast<uint8_t>(control[2]) / 255));
    Write(seedPath, seed);
    Write(partPath, kept);
    Lie(index, control.substr(4));
    try {
        const std::unique_ptr<TKeptPart> part = TKeptPart::Open(partPath, newPath);
        FUZZ_CHECK(part != nullptr);
        const TChunkPlan plan = PlanChunks(index, {seedPath}, part.get());
        CheckPlan(index, plan, seed, kept);
        AssembleChunks(index, plan, {seedPath}, *part, Sha256(fresh),
                       [&](const TChunk& chunk) { return store.at(chunk.Hash); });
        std::ifstream built(partPath, std::ios::binary);
        FUZZ_CHECK(std::string(std::istreambuf_iterator<char>(built), {}) == fresh);
    } catch (const Exception&) {
        // A lie found out: the plan or the build refuses, as the program then takes the whole file.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The lies' control bytes come after the four, and before the new file.
    const std::size_t lies = 3 * (data[3] % 4);
    if (size < 4 + lies)
        return 0;
    Plan(bytes.substr(0, 4 + lies), bytes.substr(4 + lies));
    return 0;
}

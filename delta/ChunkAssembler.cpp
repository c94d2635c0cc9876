/*
 * Builds a file by appending its chunks in index order to a part that may already hold the
 * beginning. The plan names a local seed for some chunks; the others are fetched, or copied from
 * the part itself when the same chunk was fetched before. The hash runs along with the writes, and
 * at the end size and hash decide whether the part stands or is cleared.
 */
#include "delta/ChunkAssembler.h"

#include "delta/ChunkStorage.h"
#include "delta/SeedReader.h"
#include "platform/Errors.h"

#include <algorithm>
#include <map>

namespace tavik::delta {
namespace {

// The part as it grows: what it holds is hashed as it goes, so the end needs no second read.
class TPartWriter {
public:
    TPartWriter(TKeptPart& part, uint64_t kept) : FPart(part) {
        FPart.KeepFirst(kept);
        if (FPart.Size() != kept)
            throw Exception("The kept part is shorter than when it was planned.");
        constexpr uint32_t Block = 1 << 20;
        // The hash must also cover the kept bytes, so they are read back in blocks of 1 MiB: 2.5
        // MiB kept takes reads of 1, 1 and 0.5 MiB.
        while (FSize < kept) {
            const std::string bytes =
                ReadKeptSpan(FPart, FSize, static_cast<uint32_t>(std::min<uint64_t>(Block, kept - FSize)));
            FHash.Update(bytes.data(), bytes.size());
            FSize += bytes.size();
        }
    }
    uint64_t Size() const { return FSize; }
    void Append(const char* data, std::size_t size) {
        FPart.Append(data, size);
        FHash.Update(data, size);
        FSize += size;
    }
    // Bytes written before: a chunk that comes twice is fetched once.
    std::string ReadBack(uint64_t offset, uint32_t size) { return ReadKeptSpan(FPart, offset, size); }
    TSha256Digest Finish() { return FHash.Final(); }

private:
    TKeptPart& FPart;
    TSha256 FHash;
    uint64_t FSize = 0;
};

// The hash is checked on the expanded bytes before they are returned, so a damaged chunk throws
// without reaching the part.
std::string Fetched(const TChunk& chunk, const TFetchChunk& fetch) {
    const std::string plain = ExpandChunk(fetch(chunk), chunk.Size);
    if (Sha256(plain) != chunk.Hash)
        throw Exception("Damaged chunk " + ToHex(chunk.Hash) + ": its SHA-256 differs");
    return plain;
}

} // namespace

void AssembleChunks(const TChunkIndex& index, const TChunkPlan& plan, const std::vector<std::string>& seeds,
                    TKeptPart& keptPart, const TSha256Digest& fileHash, const TFetchChunk& fetch) {
    TPartWriter part(keptPart, plan.KeptBytes);
    // Opened at first use and then reused, so a seed that no chunk needs is not opened.
    std::vector<std::optional<TSeedReader>> readers(seeds.size());
    std::map<TSha256Digest, uint64_t> written; // fetched chunks, where the part holds them
    for (std::size_t i = plan.KeptChunks; i < index.Chunks.size(); ++i) {
        const TChunk& chunk = index.Chunks[i];
        // Sources begins at the first chunk not kept: with 3 kept chunks, chunk 5 is Sources[2].
        if (const std::optional<TLocalChunk>& local = plan.Sources[i - plan.KeptChunks]) {
            std::optional<TSeedReader>& reader = readers.at(local->Seed);
            if (!reader && !(reader = TSeedReader::Open(seeds[local->Seed])))
                throw EFOpenError("Cannot open file \"" + seeds[local->Seed] + "\".");
            const std::vector<char>& bytes = reader->Read(local->Offset, chunk.Size);
            part.Append(bytes.data(), bytes.size());
            continue;
        }
        const auto before = written.find(chunk.Hash);
        const std::string plain =
            before != written.end() ? part.ReadBack(before->second, chunk.Size) : Fetched(chunk, fetch);
        // Must come before Append, while the part's size is still the offset where this chunk will
        // begin. For a repeated chunk emplace changes nothing.
        written.emplace(chunk.Hash, part.Size());
        part.Append(plain.data(), plain.size());
    }
    const uint64_t size = part.Size();
    const TSha256Digest hash = part.Finish();
    if (size != index.FileSize || hash != fileHash) {
        // Cleared so that a later run cannot go on from wrong bytes, such as those of a seed that
        // changed after the plan was made.
        keptPart.Clear();
        throw Exception("The file built from chunks does not match its SHA-256");
    }
}

} // namespace tavik::delta

#include "delta/ChunkAssembler.h"

#include "delta/ChunkStorage.h"
#include "delta/SeedReader.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace tavik::delta {
namespace {

namespace fs = std::filesystem;

class TPartWriter {
public:
    TPartWriter(const std::string& path, uint64_t kept) : FPath(path) {
        std::error_code error;
        if (kept == 0 || fs::file_size(FsPath(path), error) < kept || error)
            std::ofstream(FsPath(path), std::ios::binary | std::ios::trunc);
        else
            fs::resize_file(FsPath(path), kept, error);
        FFile.open(FsPath(path), std::ios::binary | std::ios::in | std::ios::out);
        if (error || !FFile)
            throw EFCreateError("Cannot create file \"" + path + "\". " + error.message());
        std::vector<char> block(1 << 20);
        for (uint64_t done = 0; done < kept;) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), kept - done));
            if (!FFile.read(block.data(), static_cast<std::streamsize>(n)))
                throw Exception("Cannot read file \"" + path + "\".");
            FHash.Update(block.data(), n);
            done += n;
        }
        FSize = kept;
    }
    uint64_t Size() const { return FSize; }
    void Append(const char* data, std::size_t size) {
        FFile.seekp(static_cast<std::streamoff>(FSize));
        if (!FFile.write(data, static_cast<std::streamsize>(size)))
            throw EFCreateError("Cannot write file \"" + FPath + "\".");
        FHash.Update(data, size);
        FSize += size;
    }
    // Bytes written before: a chunk that comes twice is fetched once.
    std::string ReadBack(uint64_t offset, uint32_t size) {
        std::string bytes(size, '\0');
        FFile.flush();
        FFile.seekg(static_cast<std::streamoff>(offset));
        if (!FFile.read(bytes.data(), size))
            throw Exception("Cannot read file \"" + FPath + "\".");
        return bytes;
    }
    TSha256Digest Finish() {
        FFile.close();
        if (FFile.fail())
            throw EFCreateError("Cannot write file \"" + FPath + "\".");
        return FHash.Final();
    }

private:
    std::string FPath;
    std::fstream FFile;
    TSha256 FHash;
    uint64_t FSize = 0;
};

std::string Fetched(const TChunk& chunk, const TFetchChunk& fetch) {
    const std::string plain = ExpandChunk(fetch(chunk), chunk.Size);
    if (Sha256(plain) != chunk.Hash)
        throw Exception("Damaged chunk " + ToHex(chunk.Hash) + ": its SHA-256 differs");
    return plain;
}

} // namespace

void AssembleChunks(const TChunkIndex& index, const TChunkPlan& plan, const std::vector<std::string>& seeds,
                    const std::string& partPath, const TSha256Digest& fileHash, const TFetchChunk& fetch) {
    TPartWriter part(partPath, plan.KeptBytes);
    std::vector<std::optional<TSeedReader>> readers(seeds.size());
    std::map<TSha256Digest, uint64_t> written; // fetched chunks, where the part holds them
    for (std::size_t i = plan.KeptChunks; i < index.Chunks.size(); ++i) {
        const TChunk& chunk = index.Chunks[i];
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
        written.emplace(chunk.Hash, part.Size());
        part.Append(plain.data(), plain.size());
    }
    const uint64_t size = part.Size();
    const TSha256Digest hash = part.Finish();
    if (size != index.FileSize || hash != fileHash) {
        std::error_code error;
        fs::remove(FsPath(partPath), error);
        throw Exception("The file built from chunks at \"" + partPath + "\" does not match its SHA-256");
    }
}

} // namespace tavik::delta

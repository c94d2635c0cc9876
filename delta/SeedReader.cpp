/*
 * Gives random access to spans of an existing file, either through a reader that keeps the file
 * open or from a kept part. Open checks the file and records its size once; Read and HashOf then
 * share one stream and one buffer. The reference Read returns therefore holds its bytes only until
 * the next call of either.
 */
#include "delta/SeedReader.h"

#include "platform/Errors.h"
#include "platform/FsPaths.h"

#include <filesystem>

namespace tavik::delta {

std::optional<TSeedReader> TSeedReader::Open(const std::string& nativePath) {
    std::error_code error;
    const std::filesystem::path path = FsPath(nativePath);
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return std::nullopt;
    return TSeedReader(std::move(file), nativePath, size);
}

const std::vector<char>& TSeedReader::Read(uint64_t offset, uint32_t size) {
    FBuffer.resize(size);
    // A short read leaves the fail bit set, and seekg would then do nothing.
    FFile.clear();
    FFile.seekg(static_cast<std::streamoff>(offset));
    FFile.read(FBuffer.data(), size);
    if (FFile.gcount() != static_cast<std::streamsize>(size))
        throw Exception("Cannot read file \"" + FPath + "\".");
    return FBuffer;
}

TSha256Digest TSeedReader::HashOf(uint64_t offset, uint32_t size) {
    const std::vector<char>& bytes = Read(offset, size);
    return Sha256(std::string_view(bytes.data(), bytes.size()));
}

std::string ReadKeptSpan(TKeptPart& part, uint64_t offset, uint32_t size) {
    std::string bytes(size, '\0');
    for (std::size_t done = 0; done < size;) {
        // ReadAt may return less than asked, so the loop goes on from done; 0 ends it with an
        // exception rather than spinning forever.
        const std::size_t n = part.ReadAt(offset + done, bytes.data() + done, size - done);
        if (n == 0)
            throw Exception("The kept part ends before its chunk.");
        done += n;
    }
    return bytes;
}

} // namespace tavik::delta

// Reads spans of a file a new one is built from (an old copy, a kept part).
#pragma once

#include "platform/KeptPart.h"
#include "signing/Sha256.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tavik::delta {

class TSeedReader {
public:
    // std::nullopt when nativePath is no regular file that can be opened.
    static std::optional<TSeedReader> Open(const std::string& nativePath);

    uint64_t Size() const { return FSize; }
    // The bytes [offset, offset + size), which must lie within the file. Throws Exception when they
    // cannot be read (the file shrank meanwhile).
    const std::vector<char>& Read(uint64_t offset, uint32_t size);
    TSha256Digest HashOf(uint64_t offset, uint32_t size);

private:
    TSeedReader(std::ifstream file, std::string path, uint64_t size)
        : FFile(std::move(file)), FPath(std::move(path)), FSize(size) {}

    std::ifstream FFile;
    std::string FPath;
    uint64_t FSize = 0;
    std::vector<char> FBuffer;
};

// The bytes [offset, offset + size) of a kept part. Throws Exception when it holds fewer.
std::string ReadKeptSpan(TKeptPart& part, uint64_t offset, uint32_t size);

} // namespace tavik::delta

// A file read from start to end in blocks, for content too large to hold in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

class TInputFile {
public:
    // Opens an existing file at an engine path for reading; other programs may go on reading it. Throws
    // EFOpenError "Cannot open file \"%s\". %s" naming the file as given.
    explicit TInputFile(const std::string& path);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Its size in bytes when it was opened.
    uint64_t Size() const { return FSize; }
    // Reads up to size bytes; 0 at the end. Throws Exception "Cannot read file \"%s\". %s".
    std::size_t Read(char* data, std::size_t size);

private:
    std::string FPath;
    uint64_t FSize = 0;
    void* FHandle = nullptr; // Windows
    int FFd = -1;            // elsewhere
};

} // namespace tavik

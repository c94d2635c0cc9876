// What tells that a file's content has not changed without reading it.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavik {

// Size, last-write and change time (in the system's own unit) and identity (volume and file number) of a
// file. The change time moves with every write and cannot be set back by a program, so a file rewritten
// with its size and last-write time put back still shows.
struct TFileStamp {
    uint64_t Size = 0;
    int64_t WriteTime = 0;
    uint64_t Volume = 0;
    uint64_t Index = 0;
    int64_t ChangeTime = 0;
    bool operator==(const TFileStamp&) const = default;
};

// The stamp of a regular file (symbolic links followed), for a path relative to an open directory;
// std::nullopt when the path names no regular file. Never throws.
std::optional<TFileStamp> StampRegularFileAt(const TDirectoryHandle& directory,
                                             const std::string& relativeNativePath);

// The same for a full native path.
std::optional<TFileStamp> StampRegularFile(const std::string& nativePath);

} // namespace tavik

// A file's last-write time as seconds since the epoch (UTC), through the standard library only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavik::test {

inline int64_t LastWriteSeconds(const std::string& path) {
    const auto time = std::filesystem::last_write_time(path);
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

} // namespace tavik::test

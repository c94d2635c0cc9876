#pragma once
// Copies a folder's files over another folder, as an upload over a document root does: folders made
// as needed, files overwritten. (std::filesystem::copy into an existing folder fails with mingw's
// library, so the walk is our own.)
#include <filesystem>

namespace tavik::test {

inline void CopyTreeOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory())
            fs::create_directories(target);
        else
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

} // namespace tavik::test

#pragma once
// Copies a folder's files over another folder, as an upload over a document root does: folders made
// as needed, files replaced. (std::filesystem::copy over an existing folder fails with mingw's
// library, so the walk is our own.)
#include <filesystem>

namespace tavik::test {

inline void CopyTreeOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory())
            fs::create_directories(target);
        else {
            fs::remove(target); // mingw's copy_file refuses to overwrite, whatever the options say
            fs::copy_file(entry.path(), target);
        }
    }
}

} // namespace tavik::test

/*
 * Reads and replaces whole files as raw bytes, in binary mode so that line ends stay untouched and
 * sizes and hashes match the file on disk.
 */
#include "publisher/TextFiles.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::publish {

std::string ReadFileBytes(const std::string& nativePath) {
    std::ifstream file(FsPath(nativePath), std::ios::binary);
    if (!file)
        throw EFOpenError("Cannot open file \"" + nativePath + "\". " + SysErrorMessage(errno));
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // Only bad() counts as a failed read. An empty file sets the fail bit of the string stream,
    // not of file, and gives an empty string.
    if (file.bad())
        throw EFOpenError("Cannot read file \"" + nativePath + "\".");
    return bytes.str();
}

void ReplaceFileBytes(const std::string& nativePath, std::string_view bytes) {
    // In the same folder as the target, so the rename stays within one file system.
    const std::filesystem::path part = FsPath(nativePath + ".tavik-part");
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test because buffered bytes may be written only now, and a full disk
        // would show only then.
        file.close();
        if (!file) {
            // Saved first, since remove may change errno.
            const int error = errno;
            std::filesystem::remove(part);
            throw EFCreateError("Cannot create file \"" + nativePath + "\". " + SysErrorMessage(error));
        }
    }
    std::error_code error;
    std::filesystem::rename(part, FsPath(nativePath), error);
    if (error) {
        std::filesystem::remove(part);
        throw EFCreateError("Cannot create file \"" + nativePath + "\". " + error.message());
    }
}

} // namespace tavik::publish

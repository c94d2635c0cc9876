/*
 * Gathers a regular file's size, times, volume and index through one handle, so the fields
 * describe the same file even if its name is reused meanwhile. The directory form only builds a
 * path and hands over to the path form. A missing file, a directory or a failed query gives no
 * stamp.
 */
#include "platform/FileStamp.h"

#include "platform/win32/LongPath.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace tavik {

std::optional<TFileStamp> StampRegularFileAt(const TDirectoryHandle& directory,
                                             const std::string& relativeNativePath) {
    // The handle's path already ends in a backslash; without an open directory the name is used as
    // given.
    return StampRegularFile(directory.IsOpen() ? directory.Native().Path + relativeNativePath
                                               : relativeNativePath);
}

std::optional<TFileStamp> StampRegularFile(const std::string& path) {
    // Opened for its attributes only: a file another program holds open is still stamped.
    const HANDLE file = CreateFileW(LongPathSafe(WidePath(path)).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Two queries are needed because the first one's structure has no change time.
    const bool known = GetFileInformationByHandle(file, &info) != 0 &&
                       GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
    CloseHandle(file);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    TFileStamp stamp;
    // Widened before the shift, or the high half would be lost: high 1 and low 5 give 4294967301.
    stamp.Size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    stamp.WriteTime = static_cast<int64_t>(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                           info.ftLastWriteTime.dwLowDateTime);
    stamp.ChangeTime = basic.ChangeTime.QuadPart;
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.Index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return stamp;
}

} // namespace tavik

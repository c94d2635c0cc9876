// File times through the Win32 calls, with the local-time conversion they use: the zone's bias in
// force now, in both directions.
#include "platform/FileTimes.h"

#include "platform/win32/Native.h"

namespace tavik {
namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t EpochDifference = 116444736000000000LL;

TLocalDateTime FromSystemTime(const SYSTEMTIME& t) {
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// Undoes the packing of FileAge: the date is in the upper 16 bits and the time in the lower, so
// 0x58210000 is midnight on 1 January 2024. The validity check runs first, so a refused value
// never reaches the system.
bool ToFileTime(TDosDateTime value, FILETIME& utc) {
    FILETIME local;
    return IsValidFileDate(value) &&
           DosDateTimeToFileTime(static_cast<WORD>(static_cast<uint32_t>(value) >> 16),
                                 static_cast<WORD>(value & 0xFFFF), &local) &&
           LocalFileTimeToFileTime(&local, &utc);
}

} // namespace

TLocalDateTime UtcToLocalDateTime(int64_t utcSeconds) {
    // Second 0 becomes EpochDifference itself; -11644473600 gives tick 0, the earliest moment
    // accepted. Earlier ones return an empty date.
    const int64_t ticks = utcSeconds * 10000000LL + EpochDifference;
    if (ticks < 0)
        return {};
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
    FILETIME local;
    SYSTEMTIME time;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time))
        return {};
    return FromSystemTime(time);
}

TDosDateTime FileAge(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WideNative(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    FILETIME local;
    WORD date = 0, time = 0;
    // A DOS time counts in steps of two seconds and starts in 1980; a time it cannot hold gives
    // -1, like a missing file or a directory.
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    return static_cast<TDosDateTime>(static_cast<uint32_t>(date) << 16 | time);
}

bool FileSetDate(HANDLE file, TDosDateTime value) {
    FILETIME utc;
    // The null arguments leave the creation and access times as they are.
    return ToFileTime(value, utc) && SetFileTime(file, nullptr, nullptr, &utc);
}

void FileSetDateByName(const std::string& path, TDosDateTime value) {
    const std::wstring native = WideNative(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    // A read-only file would refuse the open for writing below, so it keeps its date.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return;
    HANDLE file =
        CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // The result is dropped: a date that cannot be set is no error for the caller.
    FileSetDate(file, value);
    CloseHandle(file);
}

} // namespace tavik

#include "platform/FileTimes.h"

#include "platform/Files.h"
#include "platform/posix/Native.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

// The zone's offset from UTC in force now, in seconds east.
long CurrentOffset() {
    const time_t now = time(nullptr);
    std::tm tm{};
    return localtime_r(&now, &tm) != nullptr ? tm.tm_gmtoff : 0;
}

// Local date-time to the file system's time; false when it is no valid moment.
bool ToTimespec(TDosDateTime value, timespec& out) {
    if (!IsValidFileDate(value))
        return false;
    const TLocalDateTime t = FileDateToDateTime(value);
    std::tm tm{};
    tm.tm_year = t.Year - 1900;
    tm.tm_mon = t.Month - 1;
    tm.tm_mday = t.Day;
    tm.tm_hour = t.Hour;
    tm.tm_min = t.Minute;
    tm.tm_sec = t.Second;
    out.tv_sec = timegm(&tm) - CurrentOffset();
    out.tv_nsec = 0;
    return true;
}

TLocalDateTime ToLocal(time_t utc) {
    const time_t shifted = utc + CurrentOffset();
    std::tm tm{};
    if (gmtime_r(&shifted, &tm) == nullptr)
        return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

} // namespace

TLocalDateTime UtcToLocalDateTime(int64_t utcSeconds) {
    return ToLocal(static_cast<time_t>(utcSeconds));
}

TDosDateTime FileAge(const std::string& path) {
    struct stat info {};
    if (stat(NativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const TDosDateTime packed = DateTimeToFileDate(ToLocal(info.st_mtime));
    return packed == 0 ? -1 : packed;
}

bool FileSetDate(int fd, TDosDateTime value) {
    timespec times[2];
    if (!ToTimespec(value, times[1]))
        return false;
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    return futimens(fd, times) == 0;
}

void FileSetDateByName(const std::string& path, TDosDateTime value) {
    timespec times[2];
    if (!ToTimespec(value, times[1]))
        return;
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // only the last-write time changes
    // The file must exist and be writable by us, as an open for writing would require.
    const int fd = open(NativePath(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Read-only means read-only for root too, whom the open above lets through.
    struct stat info {};
    if (fstat(fd, &info) == 0 && (info.st_mode & 0222) != 0)
        futimens(fd, times);
    close(fd);
}

} // namespace tavik

// File times as the engine carries them: local date-times and the 32-bit DOS date-time
// (two-second resolution).
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

// A local calendar date-time; Year == 0 stands for "none" (an absent header).
struct TLocalDateTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool IsZero() const { return Year == 0; }
    friend bool operator==(const TLocalDateTime&, const TLocalDateTime&) = default;
};

using TDosDateTime = int32_t;

// Packs a local date-time; years outside 1980..2107 (the zero value included) give 0.
TDosDateTime DateTimeToFileDate(const TLocalDateTime& value);
// Unpacks without validation.
TLocalDateTime FileDateToDateTime(TDosDateTime value);

// The local date-time of a UTC moment (seconds since the epoch).
TLocalDateTime UtcToLocalDateTime(int64_t utcSeconds);

// The last-write time of a file as a DOS date-time, or -1 when it has none (missing file).
TDosDateTime FileAge(const std::string& path);
// Sets the last-write time of an open file; false when the value is no valid date-time or the call fails.
bool FileSetDate(int fd, TDosDateTime value);
// Opens an existing file for writing and sets its last-write time; silently does nothing when it cannot.
void FileSetDateByName(const std::string& path, TDosDateTime value);

} // namespace tavik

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
// True when the value is a real date and time (0, with month and day 0, is none).
bool IsValidFileDate(TDosDateTime value);

// Local time is UTC moved by the zone's offset in force now, in both directions, as the Windows file-time
// calls do: a file time converted to local time and back is always the same instant, also in the hour
// that repeats when the clocks go back.
// The local date-time of a UTC moment (seconds since the epoch).
TLocalDateTime UtcToLocalDateTime(int64_t utcSeconds);

// The last-write time of a file as a DOS date-time, or -1 when it has none (missing file).
TDosDateTime FileAge(const std::string& path);
// Sets the last-write time of an existing file by name. Silently does nothing when it cannot be opened
// for writing (missing, in use) or is read-only (no write permission at all, also for root), or when
// the value is no valid date-time.
void FileSetDateByName(const std::string& path, TDosDateTime value);

} // namespace tavik

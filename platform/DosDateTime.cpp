/*
 * Converts between a calendar time and the packed 32-bit DOS form, and checks that a packed value
 * names a real moment. From the top bit down it holds 7 bits of year since 1980, 4 of month, 5 of
 * day, 5 of hour, 6 of minute and 5 of seconds halved.
 */
#include "platform/FileTimes.h"

namespace tavik {

TDosDateTime DateTimeToFileDate(const TLocalDateTime& v) {
    // Seven bits reach 1980 + 127 = 2107; other years give 0, which IsValidFileDate rejects.
    if (v.Year < 1980 || v.Year > 2107)
        return 0;
    const uint32_t packed = (static_cast<uint32_t>(v.Year - 1980) << 25) |
                            (static_cast<uint32_t>(v.Month) << 21) | (static_cast<uint32_t>(v.Day) << 16) |
                            (static_cast<uint32_t>(v.Hour) << 11) | (static_cast<uint32_t>(v.Minute) << 5) |
                            static_cast<uint32_t>(v.Second / 2);
    // Odd seconds are rounded down: 31 is stored as 15 and read back as 30.
    return static_cast<TDosDateTime>(packed);
}

TLocalDateTime FileDateToDateTime(TDosDateTime value) {
    // Unsigned, so the shifts bring in zeros even with the top bit set, as it is from 2044 on.
    const auto v = static_cast<uint32_t>(value);
    TLocalDateTime t;
    t.Year = static_cast<int>(v >> 25) + 1980;
    t.Month = static_cast<int>((v >> 21) & 0x0F);
    t.Day = static_cast<int>((v >> 16) & 0x1F);
    t.Hour = static_cast<int>((v >> 11) & 0x1F);
    t.Minute = static_cast<int>((v >> 5) & 0x3F);
    t.Second = static_cast<int>(v & 0x1F) * 2;
    return t;
}

bool IsValidFileDate(TDosDateTime value) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const TLocalDateTime t = FileDateToDateTime(value);
    // The bit fields can hold months 0 and 13 to 15, so the month must pass before it indexes
    // days.
    if (value == 0 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Hour > 23 || t.Minute > 59 ||
        t.Second > 59)
        return false;
    const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
    const int limit = t.Month == 2 && !leap ? 28 : days[t.Month - 1];
    return t.Day <= limit;
}

} // namespace tavik

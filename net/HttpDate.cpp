/*
 * Turns the date text of an HTTP header into seconds since the epoch or a local date-time.
 * ParseHttpDate cuts the text at blanks and commas and hands each piece to ParseToken, which
 * recognises it by its shape and fills one part of a shared TDateParts. Since pieces are known by
 * shape and not by position, one loop serves all the accepted formats. Ranges and missing parts
 * are judged only at the end, by IsValidDate, and DaysFromCivil relies on that check.
 */
#include "net/HttpDate.h"

#include "platform/TextCase.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace tavik {
namespace {

// The starting values mark parts not yet seen: -1 for year and hour, where 0 can be read from
// text, and 0 for month and day. IsValidDate refuses each of them, so a date lacking one of these
// parts fails. Minutes, seconds and zone may stay 0.
struct TDateParts {
    int Year = -1, Month = 0, Day = 0, Hour = -1, Minute = 0, Second = 0;
    int ZoneMinutes = 0;
};

bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Expects digits only. Callers pass at most four, so the value cannot overflow.
int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// 1..12 for a month name (three letters or the full name), 0 otherwise.
int MonthNumber(std::string_view word) {
    static const std::array<std::string_view, 12> names = {"january",   "february", "march",    "april",
                                                           "may",       "june",     "july",     "august",
                                                           "september", "october",  "november", "december"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameTextNoCase(word, names[i].substr(0, 3)) || SameTextNoCase(word, names[i]))
            return static_cast<int>(i) + 1;
    return 0;
}

// A weekday is accepted and then dropped; it is not compared with the date.
bool IsWeekday(std::string_view word) {
    static const std::array<std::string_view, 7> names = {"monday", "tuesday",  "wednesday", "thursday",
                                                          "friday", "saturday", "sunday"};
    for (std::string_view name : names)
        if (SameTextNoCase(word, name.substr(0, 3)) || SameTextNoCase(word, name))
            return true;
    return false;
}

// Offsets are minutes east of UTC, so EST gives -300. minutes is untouched when the name is
// unknown.
bool ZoneName(std::string_view word, int& minutes) {
    struct TZone {
        std::string_view Name;
        int Hours;
    };
    static const std::array<TZone, 12> zones = {{{"GMT", 0},
                                                 {"UTC", 0},
                                                 {"UT", 0},
                                                 {"Z", 0},
                                                 {"EST", -5},
                                                 {"EDT", -4},
                                                 {"CST", -6},
                                                 {"CDT", -5},
                                                 {"MST", -7},
                                                 {"MDT", -6},
                                                 {"PST", -8},
                                                 {"PDT", -7}}};
    for (const TZone& zone : zones)
        if (SameTextNoCase(word, zone.Name)) {
            minutes = zone.Hours * 60;
            return true;
        }
    return false;
}

// "hh:mm" or "hh:mm:ss".
bool ParseTime(std::string_view text, TDateParts& parts) {
    // The two allowed lengths make the fixed positions below valid; "8:49:37" is refused. Ranges
    // such as hour 25 are left to IsValidDate.
    if (text.size() != 5 && text.size() != 8)
        return false;
    if (text[2] != ':' || (text.size() == 8 && text[5] != ':'))
        return false;
    const std::string_view h = text.substr(0, 2), m = text.substr(3, 2),
                           s = text.size() == 8 ? text.substr(6, 2) : "00";
    if (!IsDigits(h) || !IsDigits(m) || !IsDigits(s))
        return false;
    parts.Hour = Number(h);
    parts.Minute = Number(m);
    parts.Second = Number(s);
    return true;
}

// "+0200" or "-0530".
bool ParseNumericZone(std::string_view text, int& minutes) {
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-') || !IsDigits(text.substr(1)))
        return false;
    // "-0530" gives 5 * 60 + 30 = 330, then -330.
    const int value = Number(text.substr(1, 2)) * 60 + Number(text.substr(3, 2));
    minutes = text[0] == '-' ? -value : value;
    return Number(text.substr(3, 2)) < 60;
}

// The first number of one or two digits is the day, the next one the year; four digits are the
// year wherever they stand. In "Nov 6 08:49:37 1994", 6 becomes the day and 1994 the year. A
// number that finds its place taken fails the date.
bool ParseNumber(std::string_view text, TDateParts& parts) {
    if (text.size() <= 2 && parts.Day == 0) {
        parts.Day = Number(text);
        return true;
    }
    if ((text.size() == 2 || text.size() == 4) && parts.Year < 0) {
        const int year = Number(text);
        // Two-digit years of RFC 850: 70..99 are the 1900s, the rest the 2000s.
        parts.Year = text.size() == 4 ? year : year < 70 ? 2000 + year : 1900 + year;
        return true;
    }
    return false;
}

// RFC 850's "06-Nov-94".
bool ParseDashedDate(std::string_view token, TDateParts& parts) {
    // ParseToken calls this only for a token with a dash, so first is a real position. "06-Nov-94"
    // has dashes at 2 and 6, which gives "06", "Nov" and "94".
    const std::size_t first = token.find('-');
    const std::size_t second = token.find('-', first + 1);
    if (first == 0 || second == std::string_view::npos ||
        token.find('-', second + 1) != std::string_view::npos)
        return false;
    const std::string_view day = token.substr(0, first), month = token.substr(first + 1, second - first - 1),
                           year = token.substr(second + 1);
    if (!IsDigits(day) || !IsDigits(year) || parts.Month != 0 || parts.Day != 0)
        return false;
    parts.Month = MonthNumber(month);
    return parts.Month != 0 && ParseNumber(day, parts) && ParseNumber(year, parts);
}

// The token must not be empty, as token[0] is read. The order matters: a time is known by its
// colon, and "-0530" has to be taken as a zone before the dash sends it to ParseDashedDate. A
// second time or month name fails the date.
bool ParseToken(std::string_view token, TDateParts& parts) {
    if (token.find(':') != std::string_view::npos)
        return parts.Hour < 0 && ParseTime(token, parts);
    if (token[0] == '+' || (token[0] == '-' && token.size() == 5))
        return ParseNumericZone(token, parts.ZoneMinutes);
    if (token.find('-') != std::string_view::npos)
        return ParseDashedDate(token, parts);
    if (IsDigits(token))
        return ParseNumber(token, parts);
    if (const int month = MonthNumber(token); month != 0 && parts.Month == 0) {
        parts.Month = month;
        return true;
    }
    return IsWeekday(token) || ZoneName(token, parts.ZoneMinutes);
}

bool IsValidDate(const TDateParts& p) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes days, and MonthNumber yields no more than 12. February
    // has 29 here; the leap test below takes the day back in common years.
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Day < 1 || p.Day > days[p.Month - 1])
        return false;
    const bool leap = (p.Year % 4 == 0 && p.Year % 100 != 0) || p.Year % 400 == 0;
    if (p.Month == 2 && p.Day == 29 && !leap)
        return false;
    return p.Hour >= 0 && p.Hour < 24 && p.Minute < 60 && p.Second <= 60;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Counts years from March, so that a leap day is the last day of its year. For 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<int64_t> ParseHttpDate(std::string_view text) {
    TDateParts parts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Without a further separator, end is the text's length and the loop stops after this
        // piece. The empty piece between a comma and a blank is skipped.
        const std::size_t end = std::min(text.find_first_of(" \t,", pos), text.size());
        if (end > pos && !ParseToken(text.substr(pos, end - pos), parts))
            return std::nullopt;
        pos = end + 1;
    }
    if (!IsValidDate(parts))
        return std::nullopt;
    const int second = parts.Second == 60 ? 59 : parts.Second; // a leap second counts as the one before
    const int64_t local = DaysFromCivil(parts.Year, parts.Month, parts.Day) * 86400 + parts.Hour * 3600 +
                          parts.Minute * 60 + second;
    // The zone's offset is subtracted to reach UTC: 08:49:37 +0200 is 06:49:37 UTC.
    return local - static_cast<int64_t>(parts.ZoneMinutes) * 60;
}

TLocalDateTime HttpDateToLocal(std::string_view text) {
    const std::optional<int64_t> utc = ParseHttpDate(text);
    return utc ? UtcToLocalDateTime(*utc) : TLocalDateTime{};
}

} // namespace tavik

/*
 * Reads the signing fields of a manifest into checked values: serials, UTC times, URLs, digests
 * and sizes. The text parsers accept one strict form and return std::nullopt for the rest, never a
 * partial value. The Read functions fetch the text from the ini file; for serials, digests and
 * plain contents a missing name and a malformed value give the same result. Times pass through a
 * count of days since 1970, with DaysFromCivil and CivilFromDays as inverses.
 */
#include "signing/ManifestFields.h"

#include "platform/TextCase.h"

#include <algorithm>
#include <cstdio>

namespace tavik {
namespace {

// An empty text does not count as digits, so callers need no separate test for it.
bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// Expects text that AllDigits accepted and short enough for an int; ParseUtcTime passes at most
// four digits.
int Number(std::string_view text) {
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must already be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February belong to the year before.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // March is month 0 here, and the fraction 153/5 spreads the 31- and 30-day months: 1 March
    // gives day 0, 1 April gives 155 / 5 = 31.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, day of era
    // 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the era's
    // final day, 146096, which would otherwise give year 400 instead of 399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // Month indexes 10 and 11 are January and February, which is why the next line adds one to the
    // year for them.
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

} // namespace

std::optional<uint64_t> ParseSerial(std::string_view text) {
    // Nineteen digits always fit in 64 unsigned bits, so the loop needs no overflow test. Leading
    // zeros are accepted: "007" is 7.
    if (!AllDigits(text) || text.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

std::optional<TUnixTime> ParseUtcTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Number does not check its input, so each field is tested for digits first; the fixed length
    // above keeps every substr in range.
    for (const std::size_t at : {0, 5, 8, 11, 14, 17})
        if (!AllDigits(text.substr(at, at == 0 ? 4 : 2)))
            return std::nullopt;
    const int year = Number(text.substr(0, 4)), month = Number(text.substr(5, 2)),
              day = Number(text.substr(8, 2));
    const int hour = Number(text.substr(11, 2)), minute = Number(text.substr(14, 2)),
              second = Number(text.substr(17, 2));
    // The month is tested before DaysInMonth uses it. Second 60 is refused, so a leap second
    // cannot be written, and the 1970 limit keeps the result from being negative.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string FormatUtcTime(TUnixTime time) {
    // Rounds down for times before 1970, keeping seconds within 0 to 86399: -1 gives day -1 and
    // second 86399, which is 1969-12-31T23:59:59Z.
    const int64_t days = time >= 0 ? time / 86400 : (time - 86399) / 86400;
    const int64_t seconds = time - days * 86400;
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(year), month,
                  day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

std::optional<uint64_t> ReadSerial(TCustomIniFile& manifest) {
    return ParseSerial(manifest.ReadString("General", "Serial", ""));
}

TExpiry ReadExpires(TCustomIniFile& manifest) {
    TExpiry expiry;
    // Presence is kept apart from the value, so a caller can tell an unreadable expiry from none
    // at all.
    expiry.Present = manifest.ValueExists("General", "Expires");
    if (expiry.Present)
        expiry.Time = ParseUtcTime(manifest.ReadString("General", "Expires", ""));
    return expiry;
}

std::optional<std::string> ReadManifestUrl(TCustomIniFile& manifest) {
    if (!manifest.ValueExists("General", "ManifestURL"))
        return std::nullopt;
    return manifest.ReadString("General", "ManifestURL", "");
}

bool SameManifestUrl(std::string_view a, std::string_view b) {
    // "scheme://authority" folds; the path, query and all after it do not.
    auto authorityEnd = [](std::string_view url) {
        const std::size_t scheme = url.find("://");
        // Without "://" nothing folds and the whole texts must match exactly.
        if (scheme == std::string_view::npos)
            return std::size_t{0};
        const std::size_t end = url.find_first_of("/?#", scheme + 3);
        return end == std::string_view::npos ? url.size() : end;
    };
    const std::size_t split = authorityEnd(a);
    return split == authorityEnd(b) && SameTextNoCase(a.substr(0, split), b.substr(0, split)) &&
           a.substr(split) == b.substr(split);
}

namespace {

// Scheme is an owned, lower-cased copy; the other parts are views into the URL given to
// SplitBoundUrl, which must outlive them.
struct TBoundUrl {
    std::string Scheme;
    std::string_view Host, Port, Rest;
};

std::optional<TBoundUrl> SplitBoundUrl(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    // With no delimiter the search returns npos, and min turns that into the end of the text.
    const std::size_t end = std::min(url.find_first_of("/?#", scheme + 3), url.size());
    const std::string_view authority = url.substr(scheme + 3, end - scheme - 3);
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    TBoundUrl parts{std::string(url.substr(0, scheme)), authority, {}, url.substr(end)};
    for (char& c : parts.Scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A port follows the last ":" outside an IPv6 literal's brackets.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        // In "[::1]" a "]" follows the last colon, so the whole stays the host; "[::1]:8080" gives
        // the port "8080".
        parts.Host = authority.substr(0, colon);
        parts.Port = authority.substr(colon + 1);
    }
    return parts;
}

} // namespace

const char* const HttpsManifestUrlName = "HttpsManifestURL";

std::optional<std::string> ReadHttpsManifestUrl(TCustomIniFile& manifest) {
    const std::optional<std::string> url = ReadManifestUrl(manifest);
    const std::string https = manifest.ReadString("General", HttpsManifestUrlName, "");
    if (!url || !IsHttpsFormOf(https, *url))
        return std::nullopt;
    return https;
}

bool IsHttpsFormOf(std::string_view https, std::string_view http) {
    const std::optional<TBoundUrl> from = SplitBoundUrl(http), to = SplitBoundUrl(https);
    if (!from || !to || from->Scheme != "http" || to->Scheme != "https" || from->Host.empty() ||
        !SameTextNoCase(from->Host, to->Host) || from->Rest != to->Rest || from->Rest.empty() ||
        from->Rest[0] != '/')
        return false;
    const std::string_view port = from->Port.empty() || from->Port == "80" ? "443" : from->Port;
    return (to->Port.empty() ? "443" : to->Port) == port;
}

std::string HashSectionName(const std::string& group) {
    return "Hashes Group " + group;
}

std::optional<TSha256Digest> ReadFileHash(TCustomIniFile& manifest, const std::string& group,
                                          const std::string& key) {
    return DigestFromHex(manifest.ReadString(HashSectionName(group), key, ""));
}

std::string ContentsSectionName(const std::string& group) {
    return "Contents Group " + group;
}

std::optional<TPlainContent> ParsePlainContent(std::string_view text) {
    // Splits at the first semicolon; a second one lands in the digest part, which is then not 64
    // hex digits.
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos)
        return std::nullopt;
    const std::optional<uint64_t> size = ParseSerial(text.substr(0, semicolon));
    const std::optional<TSha256Digest> digest = DigestFromHex(text.substr(semicolon + 1));
    if (!size || !digest)
        return std::nullopt;
    return TPlainContent{*size, *digest};
}

std::optional<TPlainContent> ReadPlainContent(TCustomIniFile& manifest, const std::string& group,
                                              const std::string& key) {
    return ParsePlainContent(manifest.ReadString(ContentsSectionName(group), key, ""));
}

// Unlike ParsePlainContent, this ignores what follows the semicolon: "120;x" gives 120.
std::optional<uint64_t> DeclaredSize(std::string_view entry) {
    const std::size_t semicolon = entry.find(';');
    if (semicolon == std::string_view::npos)
        return std::nullopt;
    return ParseSerial(entry.substr(0, semicolon));
}

} // namespace tavik

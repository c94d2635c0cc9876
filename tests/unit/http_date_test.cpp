#include "common/TimeZone.h"
#include "net/HttpDate.h"

#include <gtest/gtest.h>

using namespace tavik;

namespace {

constexpr int64_t Moment = 784111777; // 1994-11-06 08:49:37 UTC

class HttpDateValid : public testing::TestWithParam<const char*> {};

TEST_P(HttpDateValid, GivesTheMomentWithItsZone) {
    EXPECT_EQ(ParseHttpDate(GetParam()), Moment) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Forms, HttpDateValid,
                         testing::Values("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                         "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 10:49:37 +0200",
                                         "Sun, 06 Nov 1994 03:19:37 -0530", "Sun, 06 Nov 1994 03:49:37 EST",
                                         "sun, 06 nov 1994 08:49:37 utc", "Sun, 06 Nov 1994 08:49:37 UT",
                                         "Sun, 06 Nov 1994 08:49:37 Z", "06 Nov 1994 08:49:37"));

class HttpDateInvalid : public testing::TestWithParam<const char*> {};

TEST_P(HttpDateInvalid, GivesNothing) {
    EXPECT_EQ(ParseHttpDate(GetParam()), std::nullopt) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Forms, HttpDateInvalid,
                         testing::Values("", "yesterday", "Sun, 06 Nov 1994", "Sun, 31 Feb 1994 08:49:37 GMT",
                                         "Sun, 29 Feb 1900 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                                         "Sun, 06 Nov 1994 08:60:00 GMT", "Sun, 06 Nov 1994 08:49:37 +02",
                                         "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 CEST",
                                         "Sun, 06 Nov 19940 08:49:37 GMT", "Sun, 06-Nov- 08:49:37 GMT"));

// Local time under a zone with daylight saving time, restored afterwards.
class HttpDateLocal : public testing::Test {
protected:
    test::TScopedTimeZone FZone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

// Seconds since the epoch of a calendar date-time read as UTC (days from the civil calendar).
int64_t AsUtc(const TLocalDateTime& t) {
    const int y = t.Year - (t.Month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (t.Month + (t.Month > 2 ? -3 : 9)) + 2) / 5 + t.Day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    return days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

// The zone's offset in force now applies to every moment, summer or winter, as the Windows file-time
// calls apply it: so a moment converted to local time and back is always the same moment.
TEST_F(HttpDateLocal, ConvertsWithTheOffsetInForceNow) {
    const int64_t winter = AsUtc(HttpDateToLocal("Sun, 06 Nov 1994 08:49:37 GMT")) - 784111777;
    const int64_t summer = AsUtc(HttpDateToLocal("Mon, 01 Jul 2024 12:00:00 +0200")) - 1719828000;
    EXPECT_TRUE(winter == 3600 || winter == 7200) << winter;
    EXPECT_EQ(summer, winter);
}

TEST_F(HttpDateLocal, GivesZeroForNoDate) {
    EXPECT_TRUE(HttpDateToLocal("").IsZero());
    EXPECT_TRUE(HttpDateToLocal("not a date").IsZero());
}

} // namespace

#include "net/HttpDate.h"

#include <cstdlib>
#include <ctime>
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

// Local time under a fixed zone rule, restored afterwards.
class HttpDateLocal : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        FHadZone = old != nullptr;
        FOldZone = old ? old : "";
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (FHadZone)
            setenv("TZ", FOldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool FHadZone = false;
    std::string FOldZone;
};

TEST_F(HttpDateLocal, ConvertsToTheComputersZone) {
    EXPECT_EQ(HttpDateToLocal("Sun, 06 Nov 1994 08:49:37 GMT"), (TLocalDateTime{1994, 11, 6, 9, 49, 37}));
    EXPECT_EQ(HttpDateToLocal("Mon, 01 Jul 2024 12:00:00 +0200"), (TLocalDateTime{2024, 7, 1, 12, 0, 0}));
}

TEST_F(HttpDateLocal, GivesZeroForNoDate) {
    EXPECT_TRUE(HttpDateToLocal("").IsZero());
    EXPECT_TRUE(HttpDateToLocal("not a date").IsZero());
}

} // namespace

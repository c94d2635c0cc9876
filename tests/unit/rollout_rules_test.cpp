// The rules of a staged rollout and of channel names: the bucket is fixed by id and serial, the shares
// match the percentage, raising it keeps everyone who was in, and the parsers take exactly their forms.
#include "signing/Rollout.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace tavik;

namespace {

// An id whose bytes count up from 0, easy to rebuild with another tool when the expected buckets
// have to be worked out again.
TInstallId Counting() {
    TInstallId id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<uint8_t>(i);
    return id;
}

std::vector<TInstallId> RandomIds(std::size_t count) {
    // The seed is fixed and the standard defines the output of mt19937_64, so every run draws the
    // same ids and the statistical checks below cannot fail by chance on one run and pass on the
    // next.
    std::mt19937_64 random(20261218);
    std::vector<TInstallId> ids(count);
    for (TInstallId& id : ids)
        for (uint8_t& byte : id)
            byte = static_cast<uint8_t>(random());
    return ids;
}

TEST(RolloutBucket, FixedIdAndSerialGiveAFixedBucket) {
    // SHA-256 of 00 01 .. 0f followed by the serial as 8 bytes big-endian; the first 8 bytes of the
    // digest, big-endian, mod 10000 (worked out independently with Python's hashlib).
    EXPECT_EQ(RolloutBucket(Counting(), 1), 7948u);
    EXPECT_EQ(RolloutBucket(Counting(), 20261218103000u), 2308u);
    EXPECT_EQ(RolloutBucket(TInstallId{}, 0), 5838u);
    // An id is in while its bucket is below the share. Bucket 7948 is in at 7949 and out at 7948,
    // so a share of 0 admits nobody and FullRollout admits this id too.
    EXPECT_TRUE(InRollout(Counting(), 1, 7949));
    EXPECT_FALSE(InRollout(Counting(), 1, 7948));
    EXPECT_FALSE(InRollout(Counting(), 1, 0));
    EXPECT_TRUE(InRollout(Counting(), 1, FullRollout));
}

TEST(RolloutBucket, SharesOfRandomIdsMatchThePercentage) {
    const std::vector<TInstallId> ids = RandomIds(10000);
    // With 10000 ids the expected count equals the share in hundredths of a percent: 500 is 5 %,
    // or 500 ids. At 50 % the standard deviation is sqrt(10000 * 0.5 * 0.5) = 50, so the tolerance
    // of 150 is three of them at the widest.
    for (const uint32_t hundredths : {500u, 2500u, 5000u}) {
        std::size_t in = 0;
        for (const TInstallId& id : ids)
            in += InRollout(id, 42, hundredths) ? 1 : 0;
        EXPECT_NEAR(static_cast<double>(in), hundredths, 150.0) << FormatPercent(hundredths);
    }
}

TEST(RolloutBucket, RaisingKeepsEveryoneInAndANewSerialDrawsAnew) {
    const std::vector<TInstallId> ids = RandomIds(2000);
    std::size_t moved = 0;
    for (const TInstallId& id : ids) {
        // The last share that let this id in, 0 while none has. The shares rise through the loop,
        // so once this is set each later share must let the id in as well.
        uint32_t last = 0;
        for (const uint32_t hundredths : {0u, 1u, 500u, 2500u, 2501u, 9999u, 10000u}) {
            const bool in = InRollout(id, 7, hundredths);
            EXPECT_TRUE(in || last == 0 || !InRollout(id, 7, last));
            if (in)
                last = hundredths;
        }
        // Two serials give an id the same bucket about once in 10000 draws, so asking that more
        // than 1800 of the 2000 ids move leaves ample room.
        moved += RolloutBucket(id, 7) != RolloutBucket(id, 8) ? 1 : 0;
    }
    EXPECT_GT(moved, ids.size() * 9 / 10);
}

TEST(RolloutPercent, ParsesHundredthsAndRefusesTheRest) {
    const struct {
        const char* text;
        uint32_t hundredths;
    } good[] = {{"0", 0},       {"5", 500},        {"12.5", 1250}, {"0.01", 1},   {"99.99", 9999},
                {"100", 10000}, {"100.00", 10000}, {"007", 700},   {"25.0", 2500}};
    for (const auto& c : good) {
        EXPECT_EQ(ParsePercent(c.text), std::optional<uint32_t>(c.hundredths)) << c.text;
        // Formatting writes two decimals, so the text may differ from the one parsed while the
        // value must not: 12.5 becomes 1250, then 12.50, then 1250 again.
        EXPECT_EQ(ParsePercent(FormatPercent(c.hundredths)), std::optional<uint32_t>(c.hundredths)) << c.text;
    }
    // Digits are required on both sides of a point and at most two may follow it; signs, blanks,
    // exponents and anything above 100 are refused, 100.01 being the first step beyond.
    for (const char* bad : {"", "-1", "+5", " 5", "5 ", "5%", "100.01", "101", "1000", "0.001", "5.", ".5",
                            "1e2", "5,5", "12.a", "a", "5.5.5", "0x10"})
        EXPECT_EQ(ParsePercent(bad), std::nullopt) << bad;
    EXPECT_EQ(FormatPercent(0), "0.00");
    EXPECT_EQ(FormatPercent(1250), "12.50");
    EXPECT_EQ(FormatPercent(10000), "100.00");
}

TEST(ChannelName, LowerCaseLettersDigitsAndDashUpTo32) {
    // An empty answer means no problem. The last name is 26 letters and 6 digits, exactly 32; the
    // list of bad names ends with the same one and a seventh digit, 33.
    for (const char* good : {"beta", "a", "qa-2", "0", "-", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_EQ(ChannelNameProblem(good), "") << good;
    for (const char* bad :
         {"", "Beta", "qa_2", "qa 2", "qa/2", "..", "caf\xc3\xa9", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_NE(ChannelNameProblem(bad), "") << bad;
}

} // namespace

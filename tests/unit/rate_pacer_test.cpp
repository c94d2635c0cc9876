// The shared byte budget of transfers side by side: a steady rate whatever the pieces, no burst beyond
// the small allowance, and waits that end when the budget is back.
#include "net/RatePacer.h"

#include <gtest/gtest.h>

using namespace tavik;
using namespace std::chrono_literals;

namespace {

// Takes pieces of piece bytes whenever allowed, waiting as told, for seconds of simulated time; returns
// the bytes taken.
uint64_t Drain(TRatePacer& pacer, TRatePacer::TClock::time_point& now, std::size_t piece,
               std::chrono::milliseconds duration) {
    const auto end = now + duration;
    uint64_t taken = 0;
    while (now < end) {
        if (pacer.Take(piece, now))
            taken += piece;
        else
            now += pacer.Wait(now);
    }
    return taken;
}

TEST(RatePacer, HoldsTheRateOverAnyPieceSize) {
    struct {
        uint64_t Rate;
        std::size_t Piece;
    } cases[] = {{1 << 20, 16384}, {1 << 20, 1000}, {100 << 20, 16384}, {10 * 1024, 16384}, {50 << 10, 1}};
    for (const auto& c : cases) {
        auto now = TRatePacer::TClock::time_point{} + 1h;
        TRatePacer pacer(c.Rate, now);
        const uint64_t taken = Drain(pacer, now, c.Piece, 10s);
        const double expected = 10.0 * static_cast<double>(c.Rate);
        // The allowance at the start and one piece at the end are all it may differ by.
        const double slack =
            std::max(16384.0, 0.05 * static_cast<double>(c.Rate)) + static_cast<double>(c.Piece);
        EXPECT_NEAR(static_cast<double>(taken), expected, slack) << c.Rate << " " << c.Piece;
    }
}

TEST(RatePacer, NoBurstAfterAnIdleSpell) {
    auto now = TRatePacer::TClock::time_point{} + 1h;
    TRatePacer pacer(1 << 20, now);
    now += 60s; // a minute without transfers saves up no more than the allowance
    uint64_t taken = 0;
    while (pacer.Take(16384, now))
        taken += 16384;
    EXPECT_LE(taken, uint64_t{(1 << 20) / 20} + 16384);
    EXPECT_GE(pacer.Wait(now), 1ms);
}

TEST(RatePacer, NoCapTakesEverythingAtOnce) {
    TRatePacer pacer(0);
    EXPECT_FALSE(pacer.Limited());
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(pacer.Take(1 << 20));
    EXPECT_EQ(pacer.Wait(), 0ms);
}

} // namespace

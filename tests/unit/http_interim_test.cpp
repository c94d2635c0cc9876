// Interim (1xx) answers before the real one, in random pieces over loopback: a short pass of the long
// stress run (scripts/stress-interim.sh). The seed is printed, so a failure can be run again.
#include "common/InterimAnswers.h"

#include <gtest/gtest.h>

using namespace tavik::test;

TEST(InterimAnswers, EveryCaseInRandomPiecesGivesItsOutcome) {
    const uint64_t seed = std::random_device{}();
    std::mt19937_64 random(seed);
    const TInterimRun run = RunInterimAnswers(InterimCases().size() * 8, random);
    EXPECT_EQ(run.Failures, 0u) << "seed " << seed << ", first: " << run.FirstFailure;
    EXPECT_EQ(run.Runs, InterimCases().size() * 8);
}

// Anchored placement and keeping a window reachable: plain arithmetic.
#include "forms/Geometry.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

// The client area grows from 307 x 218 to 407 x 318, so 100 each way. An edge keeps its distance
// to the side it is anchored to: with both sides of an axis anchored the size takes the growth (73
// to 173), with only the far side the position does (top 117 to 217).
TEST(AnchoredBounds, EachAnchorCombinationFollowsTheGrowth) {
    const TRect designed{8, 117, 73, 17};
    struct TCase {
        int Anchors;
        // akRight alone moves the left edge from 8 to 108; with neither akTop nor akBottom the top
        // stays at 117.
        TRect Expected;
    } cases[] = {
        {akLeft | akTop, {8, 117, 73, 17}},
        {akLeft | akBottom, {8, 217, 73, 17}},
        {akLeft | akRight | akBottom, {8, 217, 173, 17}},
        {akLeft | akTop | akRight | akBottom, {8, 117, 173, 117}},
        {akRight, {108, 117, 73, 17}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AnchoredBounds(designed, c.Anchors, 307, 218, 407, 318), c.Expected) << c.Anchors;
}

TEST(KeepReachable, MovesOnlyAWindowMostlyOffEveryScreen) {
    const std::vector<TRect> oneScreen{{0, 0, 1280, 1024}};
    // The second screen lies left of the first, so negative left edges down to -1920 are on
    // screen.
    const std::vector<TRect> twoScreens{{0, 0, 1280, 1024}, {-1920, 0, 1920, 1080}};
    struct TCase {
        const char* Name;
        TRect Window;
        std::vector<TRect> Areas;
        // At left 1209 only 71 of 315 columns show, so the window moves to 1280 - 315 = 965; at
        // 1122 there are 158, just over half, and it stays. For a window 2000 wide the right edge
        // would give -720, so the screen's left edge, 0, wins.
        TRect Expected;
    } cases[] = {
        {"designed left edge on a 1280 screen", {1209, 299, 315, 252}, oneScreen, {965, 299, 315, 252}},
        {"fits", {100, 80, 315, 252}, oneScreen, {100, 80, 315, 252}},
        {"half on screen stays", {1122, 10, 315, 252}, oneScreen, {1122, 10, 315, 252}},
        {"negative position on a left screen stays",
         {-1500, 40, 315, 252},
         twoScreens,
         {-1500, 40, 315, 252}},
        {"negative, slightly off the top-left", {-20, -10, 315, 252}, oneScreen, {-20, -10, 315, 252}},
        {"far below moves up", {10, 5000, 315, 252}, oneScreen, {10, 772, 315, 252}},
        {"off to the far left goes to the nearer screen",
         {-5000, 10, 315, 252},
         twoScreens,
         {-1920, 10, 315, 252}},
        {"larger than the screen keeps its top-left visible",
         {3000, 0, 2000, 300},
         oneScreen,
         {0, 0, 2000, 300}},
        {"no screens: unchanged", {9000, 9000, 315, 252}, {}, {9000, 9000, 315, 252}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(KeepReachable(c.Window, c.Areas), c.Expected) << c.Name;
}

} // namespace
} // namespace tavik

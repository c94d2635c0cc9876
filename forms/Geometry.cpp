/*
 * Works out where controls and windows go, as integer arithmetic on rectangles. AnchoredBounds
 * applies one single-axis rule twice, once across and once down. KeepReachable adds up how much of
 * the window the work areas show; only when that is under half does it pick the nearest area and
 * clamp the window into it, changing position but not size.
 */
#include "forms/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavik {
namespace {

// One axis: a control anchored on both sides stretches, on the far side only it moves.
void Place(int designedStart, int designedLength, bool nearAnchor, bool farAnchor, int growth, int& start,
           int& length) {
    start = designedStart;
    length = designedLength;
    if (farAnchor && nearAnchor)
        length += growth;
    else if (farAnchor)
        start += growth;
}

int64_t OverlapArea(const TRect& a, const TRect& b) {
    // A gap between the rectangles gives a negative extent; without the clamp to 0, gaps on both
    // axes would multiply to a positive area.
    const int64_t width = std::max(0, std::min(a.Right(), b.Right()) - std::max(a.Left, b.Left));
    const int64_t height = std::max(0, std::min(a.Bottom(), b.Bottom()) - std::max(a.Top, b.Top));
    return width * height;
}

// Measures from the window's centre to the closest point of the area; an axis on which the centre
// lies inside adds 0. A centre at x 2500 against an area spanning 0..1920 gives dx = 580.
int64_t DistanceSquared(const TRect& window, const TRect& area) {
    const int64_t cx = window.Left + window.Width / 2, cy = window.Top + window.Height / 2;
    const int64_t dx = std::max<int64_t>({int64_t(area.Left) - cx, 0, cx - area.Right()});
    const int64_t dy = std::max<int64_t>({int64_t(area.Top) - cy, 0, cy - area.Bottom()});
    return dx * dx + dy * dy;
}

// The start on one axis that puts a length inside an area, keeping the near edge visible when too long.
int ClampInto(int start, int length, int areaStart, int areaLength) {
    // Length 1200 in an area 0..1000: min yields at most -200, then max restores 0.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

TRect AnchoredBounds(const TRect& designed, int anchors, int designedClientWidth, int designedClientHeight,
                     int clientWidth, int clientHeight) {
    TRect placed;
    Place(designed.Left, designed.Width, anchors & akLeft, anchors & akRight,
          clientWidth - designedClientWidth, placed.Left, placed.Width);
    Place(designed.Top, designed.Height, anchors & akTop, anchors & akBottom,
          clientHeight - designedClientHeight, placed.Top, placed.Height);
    return placed;
}

TRect KeepReachable(const TRect& window, const std::vector<TRect>& workAreas) {
    if (workAreas.empty() || window.Width <= 0 || window.Height <= 0)
        return window;
    const int64_t area = int64_t(window.Width) * window.Height;
    int64_t visible = 0;
    for (const TRect& workArea : workAreas)
        visible += OverlapArea(window, workArea);
    if (visible * 2 >= area)
        return window;
    const TRect* nearest = &workAreas.front();
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const TRect& workArea : workAreas) {
        const int64_t distance = DistanceSquared(window, workArea);
        // The strict comparison lets the earlier area win a tie.
        if (distance < best) {
            best = distance;
            nearest = &workArea;
        }
    }
    TRect moved = window;
    moved.Left = ClampInto(window.Left, window.Width, nearest->Left, nearest->Width);
    moved.Top = ClampInto(window.Top, window.Height, nearest->Top, nearest->Height);
    return moved;
}

} // namespace tavik

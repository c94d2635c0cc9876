// Rectangles, anchors and the keeping of a window on screen: plain arithmetic shared by every toolkit.
#pragma once

#include <vector>

namespace tavik {

struct TRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Where a control designed at `designed` in a client area of designedClient stands in a client area of
// clientWidth x clientHeight: an edge anchored to the form's edge of the same side keeps its distance.
TRect AnchoredBounds(const TRect& designed, int anchors, int designedClientWidth, int designedClientHeight,
                     int clientWidth, int clientHeight);

// A window at `window` stays where it is while at least half of it lies on some work area; otherwise it
// moves onto the work area nearest to it (kept whole where it fits). No work areas: unchanged.
TRect KeepReachable(const TRect& window, const std::vector<TRect>& workAreas);

} // namespace tavik

/*
 * Moves child widgets when the form's client area changes size. Apply starts from each control's
 * designed rectangle and the total growth since design, not from the current geometry, so repeated
 * resizes add up no error.
 */
#include "forms/qt/FormsAnchors.h"

#include <QWidget>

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

} // namespace

void TAnchoredLayout::Add(QWidget* control, QRect designed, int anchors) {
    control->setGeometry(designed);
    FEntries.push_back({control, designed, anchors});
}

// With the client area 50 wider than designed, a control at left 10, width 100 becomes 150 wide
// with akLeft and akRight, and moves to left 60 with akRight alone.
void TAnchoredLayout::Apply(QSize clientSize) const {
    const int dx = clientSize.width() - FDesigned.width();
    const int dy = clientSize.height() - FDesigned.height();
    for (const TEntry& entry : FEntries) {
        int left = 0, width = 0, top = 0, height = 0;
        Place(entry.Designed.left(), entry.Designed.width(), entry.Anchors & akLeft, entry.Anchors & akRight,
              dx, left, width);
        Place(entry.Designed.top(), entry.Designed.height(), entry.Anchors & akTop, entry.Anchors & akBottom,
              dy, top, height);
        entry.Control->setGeometry(left, top, width, height);
    }
}

} // namespace tavik

// Keeps controls placed as designed when their form is resized: each edge anchored to the form's edge of
// the same side keeps its distance to it.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace tavik {

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAnchoredLayout {
public:
    explicit TAnchoredLayout(QSize designedClientSize) : FDesigned(designedClientSize) {}

    // Places control at its designed rectangle and remembers its anchors.
    void Add(QWidget* control, QRect designed, int anchors);
    // Re-places every control for the form's current client size.
    void Apply(QSize clientSize) const;

private:
    struct TEntry {
        QWidget* Control;
        QRect Designed;
        int Anchors;
    };
    QSize FDesigned;
    std::vector<TEntry> FEntries;
};

} // namespace tavik

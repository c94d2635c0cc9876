#include "forms/qt/FormsProgressBar.h"

#include "platform/Errors.h"

#include <QProgressBar>

#include <algorithm>

namespace tavik {
namespace {

constexpr int DisplayRange = 1000;

} // namespace

TProgressBar::TProgressBar(QWidget* parent) : FWidget(new QProgressBar(parent)) {
    // A fixed display range: Qt shows 0..0 as "busy", which our bars never mean.
    FWidget->setRange(0, DisplayRange);
    FWidget->setTextVisible(false);
    Show();
}

void TProgressBar::SetMax(int32_t value) {
    if (value < 0)
        throw EInvalidOperation("TProgressBar property out of range");
    FMax = value;
    FPosition = std::clamp(FPosition, 0, FMax);
    Show();
}

void TProgressBar::SetPosition(int32_t value) {
    FPosition = std::clamp(value, 0, FMax);
    Show();
}

void TProgressBar::Show() {
    const int permille =
        FMax == 0 ? 0 : static_cast<int>(static_cast<int64_t>(FPosition) * DisplayRange / FMax);
    if (permille == FShownPermille)
        return;
    FShownPermille = permille;
    FWidget->setValue(permille);
    // Transfers block the event loop; paint the bar now so it follows them.
    if (FWidget->isVisible())
        FWidget->repaint();
}

} // namespace tavik

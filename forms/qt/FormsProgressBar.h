// A progress bar with the platform's rules: range 0..Max, a position kept clamped into the range and read
// back clamped, a negative maximum refused with EInvalidOperation. Qt's bar only displays it.
#pragma once

#include <cstdint>

class QProgressBar;
class QWidget;

namespace tavik {

class TProgressBar {
public:
    // The Qt bar is created as a child of parent, which owns it.
    explicit TProgressBar(QWidget* parent);

    int32_t Max() const { return FMax; }
    int32_t Position() const { return FPosition; }
    void SetMax(int32_t value);
    void SetPosition(int32_t value);

    QProgressBar* Widget() const { return FWidget; }

private:
    void Show();

    QProgressBar* FWidget;
    int32_t FMax = 100;
    int32_t FPosition = 0;
    int FShownPermille = -1;
};

} // namespace tavik

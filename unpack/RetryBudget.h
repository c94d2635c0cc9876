// The time one run may spend waiting for files other programs hold, shared by all of them.
#pragma once

#include <chrono>
#include <thread>

namespace tavik::unpack {

class TRetryBudget {
public:
    explicit TRetryBudget(std::chrono::milliseconds total,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(200))
        : FEnd(std::chrono::steady_clock::now() + total), FPause(pause) {}

    // Waits a moment and returns true while time is left; false once it is spent.
    bool WaitAgain() const {
        const auto now = std::chrono::steady_clock::now();
        if (now >= FEnd)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(FPause, FEnd - now));
        return true;
    }

private:
    std::chrono::steady_clock::time_point FEnd;
    std::chrono::milliseconds FPause;
};

} // namespace tavik::unpack

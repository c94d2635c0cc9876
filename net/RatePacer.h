// A shared byte budget for transfers that run side by side: a token bucket refilled at the cap, with room
// for a short burst only, so the rate stays steady rather than averaging out long bursts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavik {

class TRatePacer {
public:
    using TClock = std::chrono::steady_clock;
    // bytesPerSecond 0: no limit.
    explicit TRatePacer(uint64_t bytesPerSecond, TClock::time_point now = TClock::now());

    bool Limited() const { return FRate > 0; }
    // Whether bytes may be taken now; a piece larger than what is left is taken whole, and repaid from
    // the refill before anything more goes.
    bool Take(std::size_t bytes, TClock::time_point now = TClock::now());
    // How long until Take can succeed again (at least a millisecond while the budget is spent).
    std::chrono::milliseconds Wait(TClock::time_point now = TClock::now());

private:
    void Refill(TClock::time_point now);

    double FRate;
    double FBurst;
    double FTokens;
    TClock::time_point FLast;
};

} // namespace tavik

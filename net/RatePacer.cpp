#include "net/RatePacer.h"

#include <algorithm>
#include <cmath>

namespace tavik {
namespace {

// The largest piece libcurl hands over at once; less room than that would hold every transfer.
constexpr double SmallestBurst = 16 * 1024;
// A burst of at most this share of a second's budget keeps the rate even over short windows.
constexpr double BurstShare = 0.05;

} // namespace

TRatePacer::TRatePacer(uint64_t bytesPerSecond, TClock::time_point now)
    : FRate(static_cast<double>(bytesPerSecond)), FBurst(std::max(SmallestBurst, FRate * BurstShare)),
      FTokens(FBurst), FLast(now) {}

void TRatePacer::Refill(TClock::time_point now) {
    if (now <= FLast)
        return;
    const double seconds = std::chrono::duration<double>(now - FLast).count();
    FTokens = std::min(FBurst, FTokens + seconds * FRate);
    FLast = now;
}

bool TRatePacer::Take(std::size_t bytes, TClock::time_point now) {
    if (!Limited())
        return true;
    Refill(now);
    if (FTokens <= 0)
        return false;
    FTokens -= static_cast<double>(bytes);
    return true;
}

std::chrono::milliseconds TRatePacer::Wait(TClock::time_point now) {
    if (!Limited())
        return std::chrono::milliseconds(0);
    Refill(now);
    if (FTokens > 0)
        return std::chrono::milliseconds(0);
    const auto ms = static_cast<long long>(std::ceil((1 - FTokens) / FRate * 1000));
    return std::chrono::milliseconds(std::max<long long>(1, ms));
}

} // namespace tavik

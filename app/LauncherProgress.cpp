/*
 * Moves each file's bytes between three sums, so that its count passes from ahead to current to
 * done without being added twice.
 */
#include "app/LauncherProgress.h"

#include <algorithm>

namespace tavik {

void TLauncherProgress::Begin(const std::string& key, int64_t size) {
    FDone += FSize;
    FSize = std::max<int64_t>(0, size);
    FCurrent = 0;
    if (const auto ahead = FAhead.find(key); ahead != FAhead.end()) {
        // Work() goes on from the same count; keep it shown meanwhile.
        FCurrent = std::min(ahead->second, FSize);
        FAheadBytes -= ahead->second;
        FAhead.erase(ahead);
    }
}

void TLauncherProgress::Work(int64_t count) {
    FCurrent = std::clamp<int64_t>(count, 0, FSize);
}

void TLauncherProgress::Ahead(const std::string& key, int64_t count, int64_t size) {
    int64_t& held = FAhead[key];
    const int64_t now = std::clamp<int64_t>(count, 0, std::max<int64_t>(0, size));
    // Adding the difference lets a count fall: 300 followed by 100 takes 200 off the sum.
    FAheadBytes += now - held;
    held = now;
}

} // namespace tavik

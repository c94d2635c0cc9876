/*
 * Gives the build's limits as typed values and words a duration for messages.
 */
#include "net/Limits.h"

namespace tavik {

std::chrono::milliseconds DefaultIdleTimeout() {
    return std::chrono::seconds(TAVIKPATCH_IDLE_TIMEOUT_SECONDS);
}

uint64_t DefaultMinimumBytesPerWindow() {
    return TAVIKPATCH_MIN_BYTES_PER_WINDOW;
}

uint64_t ManifestSizeLimit() {
    return TAVIKPATCH_MANIFEST_SIZE_LIMIT;
}

std::string DurationText(std::chrono::milliseconds duration) {
    // Whole seconds only: 2000 reads "2 seconds", while 1500 stays "1500 milliseconds".
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " seconds";
    return std::to_string(duration.count()) + " milliseconds";
}

} // namespace tavik

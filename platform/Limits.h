// Build settings that bound what outside input may cost.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavik {

// A transfer that receives no byte for this long fails.
std::chrono::milliseconds DefaultIdleTimeout();
// The largest manifest accepted; package files have no limit.
uint64_t ManifestSizeLimit();

} // namespace tavik

// Build settings that bound what outside input may cost.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavik {

// A transfer that receives no byte for this long fails.
std::chrono::milliseconds DefaultIdleTimeout();
// Fewer bytes than this in one idle-limit window fail a transfer: a server trickling a byte now and
// then would otherwise hold the program for ever.
uint64_t DefaultMinimumBytesPerWindow();
// The largest manifest accepted; package files have no limit.
uint64_t ManifestSizeLimit();
// The most bytes the signed mode's transport reads of a body nobody uses (a redirect's, an error's): a
// short one is read out, so the connection carries the next request; a longer one costs the connection.
inline constexpr uint64_t UnusedBodyLimit = 16 * 1024;

// "120 seconds", "250 milliseconds": a limit as the messages name it.
std::string DurationText(std::chrono::milliseconds duration);

} // namespace tavik

// Peak resident memory of this process, for benchmarks that report it themselves.
#pragma once

#include <cstdint>

namespace tavik::bench {

// VmHWM from /proc/self/status in KiB; 0 when it cannot be read.
int64_t PeakResidentKiB();

} // namespace tavik::bench

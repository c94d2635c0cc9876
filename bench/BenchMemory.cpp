/*
 * Finds this process's peak resident memory in /proc; stoll skips the blanks and stops before the
 * unit.
 */
#include "BenchMemory.h"

#include <fstream>
#include <string>

namespace tavik::bench {

int64_t PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}

} // namespace tavik::bench

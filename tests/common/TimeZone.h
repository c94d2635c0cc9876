// The local time zone for a test, restored afterwards. On Windows the zone comes from the system, not
// from the process: there the test runner sets it for the whole run (TZ=Europe/Berlin under Wine).
#pragma once

#include <string>

namespace tavik::test {

class TScopedTimeZone {
public:
    // rule: a POSIX TZ value, e.g. "Europe/Berlin" or "CET-1CEST,M3.5.0,M10.5.0/3".
    explicit TScopedTimeZone(const std::string& rule);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    bool FHadZone = false;
    std::string FOldZone;
};

} // namespace tavik::test

/*
 * Swaps the process's TZ for the object's lifetime, telling unset from empty when restoring; tzset
 * makes the C library take up each change.
 */
#include "common/TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace tavik::test {

TScopedTimeZone::TScopedTimeZone(const std::string& rule) {
    const char* old = std::getenv("TZ");
    FHadZone = old != nullptr;
    FOldZone = old ? old : "";
    setenv("TZ", rule.c_str(), 1);
    tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
    if (FHadZone)
        setenv("TZ", FOldZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace tavik::test

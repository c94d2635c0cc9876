#include "common/TimeZone.h"

namespace tavik::test {

// The system's zone cannot be changed for one process; the runner chose it.
TScopedTimeZone::TScopedTimeZone(const std::string&) {}

TScopedTimeZone::~TScopedTimeZone() = default;

} // namespace tavik::test

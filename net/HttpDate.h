// Dates of HTTP headers ("Date", "Last-Modified").
#pragma once

#include "platform/FileTimes.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik {

// The UTC moment (seconds since the epoch) of an RFC 1123, RFC 850 or asctime date, with a zone
// name (GMT, UTC, UT, Z, US zones) or a numeric zone (+0200); nothing when the text is no such date.
std::optional<int64_t> ParseHttpDate(std::string_view text);

// The same moment as a local date-time; zero when the text is no date.
TLocalDateTime HttpDateToLocal(std::string_view text);

} // namespace tavik

// The text sign puts its signature under.
#pragma once

#include <string>
#include <string_view>

namespace tavik::publish {

// text without any signature line, wherever one stands (a client refuses a manifest with two), and
// without the blank lines at its end (a line end after the signature would push it off the last line).
std::string WithoutSignatures(std::string_view text);

} // namespace tavik::publish

// verify --url on the mirrors a signed manifest lists: each must hold every object the base URL holds.
#pragma once

#include <ostream>
#include <string>

namespace tavik::publish {

// Checks every mirror of the manifest text (without its signature line) as the base URL is checked: every
// location and chunk below BaseURL, read below the mirror instead (with deep, their bytes too). Each mirror's
// problems follow a line "Mirror URL:" and name the mirror's URL; progress to err. Returns the number of
// problems.
int CheckMirrors(const std::string& manifestText, bool deep, std::ostream& out, std::ostream& err);

} // namespace tavik::publish

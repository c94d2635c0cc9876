// Whether another program holds a file so that it cannot be changed now but may be in a moment.
#pragma once

#include <string>

namespace tavik {

// True when a file at this engine path exists and another process holds it open without sharing (or runs
// it, on Windows). Always false where the system lets a held file be replaced.
bool FileIsInUse(const std::string& path);

} // namespace tavik

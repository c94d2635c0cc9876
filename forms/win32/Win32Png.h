// Screenshots as PNG files, written with zlib (there is no PNG library in the Windows build).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::win32 {

// Writes rows of 8-bit RGB pixels, top row first; false when the file could not be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace tavik::win32

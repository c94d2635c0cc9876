// The per-user folder of the program's own files: ${XDG_CONFIG_HOME:-$HOME/.config}/TavikPatch/ here,
// %APPDATA%\TavikPatch\ on Windows (the environment decides, so tests can point it elsewhere).
#pragma once

#include <string>

namespace tavik {

// The folder with its trailing separator; "" when the environment names none (no home directory).
// Nothing is created.
std::string UserDataDirectory();

} // namespace tavik

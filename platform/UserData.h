// The per-user folders of the program's own files: its settings in ${XDG_CONFIG_HOME:-$HOME/.config}/TavikPatch/
// here, %APPDATA%\TavikPatch\ on Windows, and its state that belongs to no package file (the environment
// decides, so tests can point them elsewhere).
#pragma once

#include <string>

namespace tavik {

// The folder with its trailing separator; "" when the environment names none (no home directory).
// Nothing is created.
std::string UserDataDirectory();

// The per-user directory for the program's own state (${XDG_CACHE_HOME:-~/.cache}/TavikPatch here,
// %LOCALAPPDATA%\TavikPatch on Windows), created with its parents when missing; "" when there is none.
// Never throws.
std::string UserStateDirectory();

} // namespace tavik

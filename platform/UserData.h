// The per-user folders of the program's own files: its settings in
// ${XDG_CONFIG_HOME:-$HOME/.config}/TavikPatch/ here, %APPDATA%\TavikPatch\ on Windows, and its state that
// belongs to no package file (the environment decides, so tests can point them elsewhere).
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

// Why the folder (an engine path) must not hold this user's records; "" when it may: it belongs to the
// user and no one else can write in it. Here: owned by the effective user, no write bit for group or
// others, no symbolic link. On Windows: owned by the user, and write access granted to no one but the user,
// SYSTEM and the Administrators (as the system's own per-user folders are). A missing folder may be used.
// Never throws.
std::string FolderRefusal(const std::string& folder);

} // namespace tavik

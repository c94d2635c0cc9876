// What the neutral handle types hold on this OS, and helpers the Windows sources share.
#pragma once

#include "platform/FileTimes.h"
#include "platform/Files.h"

#include <windows.h>
// The neutral DeleteFile, not the ANSI/wide macro.
#undef DeleteFile

#include <string>

#include "platform/win32/LongPath.h"
#include "platform/win32/WideText.h"

namespace tavik {

struct TDirectoryHandle::TNative {
    std::string Path; // with its trailing backslash; empty when no directory was there
};

// Sets the last-write time of an open file; false when the value is no valid date-time or the call fails.
bool FileSetDate(HANDLE file, TDosDateTime value);
// An engine path as the wide calls take it, also past MAX_PATH.
inline std::wstring WideNative(const std::string& enginePath) {
    return LongPathSafe(WidePath(NativePath(enginePath)));
}
// The full path of the running module (not the test seam's) in UTF-8, "" when the system does not tell.
std::string ModuleFileName();
// True when two paths name the same file by their full path names, compared without case.
bool SamePath(const std::wstring& a, const std::wstring& b);

} // namespace tavik

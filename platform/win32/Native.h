// What the neutral handle types hold on this OS, and helpers the Windows sources share.
#pragma once

#include "platform/FileTimes.h"
#include "platform/Files.h"

#include <windows.h>
// The neutral DeleteFile, not the ANSI/wide macro.
#undef DeleteFile

#include <string>

namespace tavik {

struct TDirectoryHandle::TNative {
    std::string Path; // with its trailing backslash; empty when no directory was there
};

// Sets the last-write time of an open file; false when the value is no valid date-time or the call fails.
bool FileSetDate(HANDLE file, TDosDateTime value);
// The full path of the running module (not the test seam's), "" when the system does not tell.
std::string ModuleFileName();
// True when two paths name the same file by their full path names, compared without case.
bool SamePath(const std::string& a, const std::string& b);

} // namespace tavik

// What every replacement of a file by a complete body beside it shares on Windows: whether the target can
// be replaced, and the running executable, which can only be renamed aside.
#pragma once

#include "platform/ReplacementFile.h"
#include "platform/win32/Native.h"

#include <functional>
#include <string>

namespace tavik {

// 0 when the target can be replaced: absent, or a writable file no other program holds (inUse says
// which openers hold it). The running executable is held by the system, but can be renamed aside.
DWORD TargetReplaceError(const std::wstring& target, TInUse inUse);

bool IsRunningImage(const std::wstring& target);

// Runs move (which puts the body at target, true on success, else GetLastError tells why), retrying a
// moment while a reader holds the name; the running executable is first set aside as "<target>.old" and
// put back when the move fails. 0 on success, else the error.
DWORD MoveOverTarget(const std::wstring& target, const std::function<bool()>& move);

} // namespace tavik

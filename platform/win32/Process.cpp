#include "platform/Process.h"

#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace tavik {

// As WinExec starts a program: the quoted path is the whole command line and no application name is
// given, so the system's own rules find the program (a path without extension gets ".exe", a batch
// file runs in the command interpreter, blanks inside the quotes do not split it). Shown normally,
// not waited for.
bool StartDetachedProcess(const std::string& program, int& errorCode) {
    std::wstring commandLine = L"\"" + WidePath(NativePath(program)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        errorCode = static_cast<int>(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    errorCode = 0;
    return true;
}

} // namespace tavik

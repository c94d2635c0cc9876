#include "platform/Process.h"

#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace tavik {
namespace {

// As WinExec starts a program: the quoted path is the whole command line and no application name is
// given, so the system's own rules find the program (a path without extension gets ".exe", a batch
// file runs in the command interpreter, blanks inside the quotes do not split it). Shown normally.
bool StartAsWinExec(const std::string& program, PROCESS_INFORMATION& process, int& errorCode) {
    std::wstring commandLine = L"\"" + WidePath(NativePath(program)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        errorCode = static_cast<int>(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    errorCode = 0;
    return true;
}

} // namespace

bool StartDetachedProcess(const std::string& program, int& errorCode) {
    PROCESS_INFORMATION process{};
    if (!StartAsWinExec(program, process, errorCode))
        return false;
    CloseHandle(process.hProcess);
    return true;
}

std::unique_ptr<TChildProcess> TChildProcess::Start(const std::string& program, const std::string& name,
                                                    int& errorCode) {
    // The child inherits this process's environment, the variable included; nothing else here reads it.
    SetEnvironmentVariableW(WideText(name).c_str(), L"1");
    PROCESS_INFORMATION process{};
    if (!StartAsWinExec(program, process, errorCode))
        return nullptr;
    std::unique_ptr<TChildProcess> child(new TChildProcess);
    child->FHandle = process.hProcess;
    return child;
}

TChildProcess::~TChildProcess() {
    if (FHandle != nullptr)
        CloseHandle(FHandle);
}

int TChildProcess::Wait() {
    if (FEnded)
        return FExitCode;
    DWORD code = 0;
    if (WaitForSingleObject(FHandle, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(FHandle, &code))
        return FExitCode;
    FEnded = true;
    FExitCode = static_cast<int>(code);
    return FExitCode;
}

} // namespace tavik

#include "platform/Process.h"

#include "platform/win32/Native.h"

namespace tavik {

// As WinExec starts a program: shown normally, not waited for. The path is quoted, so blanks in it do
// not split it.
bool StartDetachedProcess(const std::string& program, int& errorCode) {
    const std::string path = NativePath(program);
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        errorCode = static_cast<int>(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    errorCode = 0;
    return true;
}

} // namespace tavik

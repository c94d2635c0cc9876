// Starts a program from a console, as a person starts it from a command prompt, and tells what the
// console then shows.
//   console_host PROGRAM [ARGUMENTS...]: makes a console of its own, runs PROGRAM in it without handing
//   over any standard handle (a prompt hands a windowed program none), waits for it, writes the console's
//   lines (trailing blanks dropped) in UTF-8 to its own standard output and exits with PROGRAM's exit
//   code; 100 when the console cannot be made or PROGRAM cannot be started.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::wstring Quoted(const wchar_t* argument) {
    return L"\"" + std::wstring(argument) + L"\"";
}

void WriteUtf8(HANDLE out, const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The screen buffer's lines down to the cursor's.
std::wstring ConsoleText() {
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return L"(no screen buffer)\n";
    std::wstring text;
    const SHORT last = info.dwCursorPosition.X > 0 ? info.dwCursorPosition.Y : info.dwCursorPosition.Y - 1;
    for (SHORT row = 0; row <= last; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, COORD{0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    CloseHandle(screen);
    return text;
}

} // namespace

int main() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); // the pipe of whoever runs this
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2)
        return 100;
    std::wstring commandLine = Quoted(arguments[1]);
    for (int i = 2; i < count; ++i)
        commandLine += L" " + Quoted(arguments[i]);

    FreeConsole();
    if (!AllocConsole())
        return 100;
    // None of the console's handles: a windowed program started from a prompt gets none and must find
    // the console itself.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 100;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 100;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    WriteUtf8(out, ConsoleText());
    return static_cast<int>(code);
}

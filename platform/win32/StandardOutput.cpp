// A windowed program gets no console of its own: it keeps the handles a launcher gave it (pipes) and
// otherwise writes to the console of the command prompt that started it.
#include "platform/StandardOutput.h"

#include <windows.h>

#include <cstdint>
#include <fcntl.h>
#include <io.h>

namespace tavik {
namespace {

bool Connected(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Whether the program is in its starter's console now. Some systems attach a windowed program to it
// already without handing over its handles; AttachConsole then refuses with "access denied".
bool InStartersConsole() {
    return AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
}

// A stream on the console's screen, or fallback. A stream of the runtime started without a handle has
// no descriptor under it, and not every runtime lets freopen give it one: the stream is a new one.
std::FILE* ConsoleStream(DWORD which, std::FILE* fallback) {
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE)
        return fallback;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(screen);
        return fallback;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        return fallback;
    }
    SetStdHandle(which, screen);
    return stream;
}

TStandardStreams Connect() {
    TStandardStreams streams{stdout, stderr};
    // JSON lines end in LF on every platform.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const bool output = Connected(STD_OUTPUT_HANDLE), error = Connected(STD_ERROR_HANDLE);
    if ((!output || !error) && InStartersConsole()) {
        if (!output)
            streams.Output = ConsoleStream(STD_OUTPUT_HANDLE, stdout);
        if (!error)
            streams.Error = ConsoleStream(STD_ERROR_HANDLE, stderr);
    }
    return streams;
}

} // namespace

TStandardStreams ConnectStandardOutput() {
    static const TStandardStreams streams = Connect();
    return streams;
}

} // namespace tavik

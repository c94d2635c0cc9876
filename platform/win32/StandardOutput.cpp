// A windowed program gets no console of its own: it keeps the handles a launcher gave it (pipes) and
// otherwise writes to the console of the command prompt that started it.
#include "platform/StandardOutput.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace tavik {
namespace {

bool Connected(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

void ConnectStandardOutput() {
    const bool output = Connected(STD_OUTPUT_HANDLE), error = Connected(STD_ERROR_HANDLE);
    if ((!output || !error) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!output && std::freopen("CONOUT$", "w", stdout) != nullptr)
            SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
        if (!error && std::freopen("CONOUT$", "w", stderr) != nullptr)
            SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    }
    // JSON lines end in LF on every platform.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace tavik

// A console shows what it is given through the wide call; through the narrow one it would read the
// program's UTF-8 in its own code page ("CafÃ©"). Pipes and files get the bytes.
#include "platform/ConsoleStream.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <algorithm>

namespace tavik {
namespace {

// The end of the text's last whole UTF-8 character: an incomplete sequence at the end waits for the rest.
std::size_t WholeCharacters(const char* data, std::size_t size) {
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

class THandleSink : public TStdSink {
public:
    explicit THandleSink(DWORD which) : FHandle(GetStdHandle(which)) {
        DWORD mode = 0;
        FConsole = FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE && GetConsoleMode(FHandle, &mode);
    }
    std::size_t Write(const char* data, std::size_t size, bool last) override {
        if (FHandle == nullptr || FHandle == INVALID_HANDLE_VALUE)
            return size; // no such stream: a program started without one
        if (!FConsole) {
            WriteBytes(data, size);
            return size;
        }
        const std::size_t whole = last ? size : WholeCharacters(data, size);
        WriteWide(WideText(std::string_view(data, whole)));
        return whole;
    }

private:
    void WriteBytes(const char* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
            if (!WriteFile(FHandle, data + done, chunk, &written, nullptr) || written == 0)
                Fail();
            done += written;
        }
    }
    // In pieces: older consoles refuse very long writes. A pair of surrogates stays in one piece.
    void WriteWide(const std::wstring& text) {
        for (std::size_t done = 0; done < text.size();) {
            std::size_t chunk = std::min<std::size_t>(text.size() - done, 8192);
            if (done + chunk < text.size() && IS_HIGH_SURROGATE(text[done + chunk - 1]))
                --chunk;
            DWORD written = 0;
            if (!WriteConsoleW(FHandle, text.data() + done, static_cast<DWORD>(chunk), &written, nullptr) ||
                written == 0)
                Fail();
            done += written;
        }
    }
    [[noreturn]] void Fail() {
        throw Exception("Cannot write to the standard stream. " +
                        SysErrorMessage(static_cast<int>(GetLastError())));
    }

    HANDLE FHandle;
    bool FConsole = false;
};

} // namespace

std::unique_ptr<TStdSink> OpenStdSink(TStdStream which) {
    return std::make_unique<THandleSink>(which == TStdStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

} // namespace tavik

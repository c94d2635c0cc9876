// The application on Win32: start-up, the message loop, posted calls and the quit request.
#include "forms/win32/Win32Peers.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <memory>

namespace tavik::win32 {
namespace {

constexpr UINT WM_TAVIK_CALL = WM_APP + 1;
constexpr UINT WM_TAVIK_QUIT = WM_APP + 2;
constexpr char UtilityClassName[] = "TavikPatchUtility";

bool Started = false;

LRESULT CALLBACK UtilityProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TAVIK_CALL: {
        std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lParam));
        ReportErrors(*call);
        return 0;
    }
    case WM_TAVIK_QUIT:
        // Reached in queue order: every call posted before the request has run.
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        ReportErrors([wParam] { TickTimer(wParam); });
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

void ReportError(const std::string& message) noexcept {
    try {
        ShowException(message);
    } catch (...) {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

HWND UtilityWindow() {
    static HWND window = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = UtilityProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = UtilityClassName;
        RegisterClassA(&windowClass);
        return CreateWindowExA(0, UtilityClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }();
    return window;
}

void WakeLoop() {
    PostMessageA(UtilityWindow(), WM_NULL, 0, 0);
}

void DispatchOne(MSG& message) {
    if (message.message == WM_KEYDOWN && message.hwnd != nullptr)
        if (TWin32FormPeer* form = FormOfWindow(GetAncestor(message.hwnd, GA_ROOT)))
            if (form->HandleKey(message))
                return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

} // namespace tavik::win32

namespace tavik::backend {

void StartApplication(bool) {
    if (win32::Started)
        return;
    win32::Started = true;
    // The executable's manifest may declare a finer awareness; then this call changes nothing.
    SetProcessDPIAware();
    // The XML settings store works through COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // Known to version 6 only; an older library refuses it alone.
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    win32::UtilityWindow();
}

bool ApplicationStarted() {
    return win32::Started;
}

bool WindowsReachSomeone() {
    // A service's window station is never shown: a box there waits for ever.
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void RunMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        win32::DispatchOne(message);
}

void PostQuit() {
    PostMessageA(win32::UtilityWindow(), win32::WM_TAVIK_QUIT, 0, 0);
}

void PostCall(std::function<void()> call) {
    auto* posted = new std::function<void()>(std::move(call));
    if (!PostMessageA(win32::UtilityWindow(), win32::WM_TAVIK_CALL, 0, reinterpret_cast<LPARAM>(posted)))
        delete posted;
}

void ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours to take: the loop that runs the program ends on it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        win32::DispatchOne(message);
    }
}

} // namespace tavik::backend

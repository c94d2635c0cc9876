// What tests drive the Win32 forms with: keys through the same dispatch as the message loops, clicks as
// the button makes them, and screenshots of a window.
#include "forms/Testing.h"

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/win32/Win32Peers.h"
#include "forms/win32/Win32Png.h"

namespace tavik::testing {
namespace {

// The window as the screen shows it, frame included, as RGB rows from the top.
bool CaptureWindow(HWND window, int& width, int& height, std::vector<uint8_t>& rgb) {
    RECT rect{};
    GetWindowRect(window, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetWindowDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool captured = false;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        captured = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        // DIB rows are padded to four bytes and hold blue, green, red.
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
        const auto* source = static_cast<const uint8_t*>(bits);
        rgb.resize(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* pixel = source + stride * static_cast<std::size_t>(y) + std::size_t(x) * 3;
                uint8_t* target = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                target[0] = pixel[2];
                target[1] = pixel[1];
                target[2] = pixel[0];
            }
        SelectObject(memoryDc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return captured;
}

} // namespace

void EnsureApplication() {
    backend::StartApplication();
}

void SendKey(TControl& target, int key) {
    HWND window = win32::HandleOf(target.Peer());
    SetFocus(window);
    // A key press as the system queues it: down (routed as every loop routes it), then up.
    const auto time = static_cast<DWORD>(GetMessageTime());
    MSG down{window, WM_KEYDOWN, static_cast<WPARAM>(key), 1, time, {}};
    win32::DispatchOne(down);
    MSG up{window, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001), time, {}};
    win32::DispatchOne(up);
    backend::ProcessMessages();
}

void Click(TButton& button) {
    HWND window = win32::HandleOf(button.Peer());
    // A disabled button takes no click; an enabled one reports it to the form as BN_CLICKED.
    if (IsWindowEnabled(window))
        SendMessageA(window, BM_CLICK, 0, 0);
}

void Wait(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    for (;;) {
        backend::ProcessMessages();
        const auto left = static_cast<int32_t>(end - GetTickCount());
        if (left <= 0)
            return;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool SaveImage(TForm& form, const std::string& path) {
    HWND window = win32::FormPeerOf(form.Peer()).Handle();
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    return CaptureWindow(window, width, height, rgb) && win32::WritePng(path, width, height, rgb);
}

} // namespace tavik::testing

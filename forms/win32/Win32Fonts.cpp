// DPI and fonts: the designed faces where the system has them, the system's own faces where not.
#include "forms/win32/Win32Peers.h"

#include <cstring>

namespace tavik::win32 {
namespace {

// Windows 10 1607 and later tell the DPI per window; older systems have one DPI for all.
using TGetDpiForWindow = UINT(WINAPI*)(HWND);

// Falls back to 96, the unscaled resolution, if the device reports nothing usable.
int SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

int CALLBACK NoteFace(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Returning 0 ends the enumeration: one match is enough.
    return 0;
}

// An empty name would make the enumeration list every family and so look found. The name and its
// terminator must fit in LF_FACESIZE characters, which also keeps the copy below in bounds.
bool FaceExists(const std::string& face) {
    if (face.empty() || face.size() >= LF_FACESIZE)
        return false;
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::memcpy(wanted.lfFaceName, face.c_str(), face.size() + 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExA(screen, &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

NONCLIENTMETRICSA NonClientMetrics() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof(metrics);
    // The structure starts zeroed, so if this call fails the face names in it are empty.
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    return metrics;
}

} // namespace

int DpiOf(HWND window) {
    // Looked up at run time, once, because linking to the function directly would keep the program
    // from starting on systems that lack it. Without it, without a window or on an answer of 0,
    // the system's DPI is used.
    static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr)
        if (const UINT dpi = getDpiForWindow(window); dpi > 0)
            return static_cast<int>(dpi);
    return SystemDpi();
}

// The old font is deleted before the other's is taken over, hence the test for self-assignment.
// Clearing the source leaves a single owner to delete the font.
TFontHandle& TFontHandle::operator=(TFontHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        FFont = other.FFont;
        other.FFont = nullptr;
    }
    return *this;
}

void TFontHandle::Reset() {
    if (FFont != nullptr)
        DeleteObject(FFont);
    FFont = nullptr;
}

TFontHandle CreateUiFont(const TFont& font, int dpi, bool fixedPitch) {
    LOGFONTA wanted{};
    // Scales from 96 dpi and keeps the sign: a height of -12 becomes -18 at 144 dpi. A negative
    // height asks for the character height without internal leading.
    wanted.lfHeight = MulDiv(font.Height, dpi, 96);
    wanted.lfWeight = FW_NORMAL;
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfOutPrecision = OUT_DEFAULT_PRECIS;
    wanted.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    wanted.lfQuality = DEFAULT_QUALITY;
    wanted.lfPitchAndFamily = fixedPitch ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_SWISS;
    std::string face = font.Name;
    if (!FaceExists(face))
        // Without a face name the font mapper picks by pitch and family.
        face = fixedPitch ? std::string() : std::string(NonClientMetrics().lfMessageFont.lfFaceName);
    // Copies at most one character less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(wanted.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return TFontHandle(CreateFontIndirectA(&wanted));
}

TFontHandle CreateMessageFont() {
    const NONCLIENTMETRICSA metrics = NonClientMetrics();
    return TFontHandle(CreateFontIndirectA(&metrics.lfMessageFont));
}

} // namespace tavik::win32

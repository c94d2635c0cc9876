// The Win32 backend's shared parts (nothing outside forms/win32/ includes this): the form window, what
// every control window carries, DPI scaling, fonts and the one message dispatch all loops use.
#pragma once

#include "forms/Dialogs.h"
#include "forms/Peers.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <vector>

namespace tavik::win32 {

// A window's text as UTF-8; texts go in through WideText (platform/win32/WideText.h).
std::string WindowText(HWND window);

// Shows message in the default error box; when even that fails, the message goes to stderr.
void ReportError(const std::string& message) noexcept;

// Window procedures are the edge of C++: an error that reaches one is shown, never thrown through the
// system's frames (which would end the program).
template <typename TFunction> void ReportErrors(TFunction&& function) {
    try {
        function();
    } catch (const std::exception& error) {
        ReportError(error.what());
    } catch (...) {
        ReportError("Unexpected error");
    }
}

// Forms are laid out in pixels at 96 dpi; windows take device pixels of their monitor.
class TScale {
public:
    explicit TScale(int dpi = 96) : FDpi(dpi) {}
    int Dpi() const { return FDpi; }
    int ToDevice(int value) const { return MulDiv(value, FDpi, 96); }
    int FromDevice(int value) const { return MulDiv(value, 96, FDpi); }

private:
    int FDpi;
};

// The DPI of the monitor a window is on (the system's DPI where the system cannot tell per window).
int DpiOf(HWND window);

// An owned GDI font.
class TFontHandle {
public:
    TFontHandle() = default;
    explicit TFontHandle(HFONT font) : FFont(font) {}
    ~TFontHandle() { Reset(); }
    TFontHandle(const TFontHandle&) = delete;
    TFontHandle& operator=(const TFontHandle&) = delete;
    TFontHandle(TFontHandle&& other) noexcept : FFont(other.FFont) { other.FFont = nullptr; }
    TFontHandle& operator=(TFontHandle&& other) noexcept;
    HFONT Get() const { return FFont; }

private:
    void Reset();
    HFONT FFont = nullptr;
};

// A font of the face and 96-dpi height asked for, at dpi. A face the system lacks gives the system's
// message face for proportional fonts, and the system's fixed-pitch face for fixed ones.
TFontHandle CreateUiFont(const TFont& font, int dpi, bool fixedPitch);
// The system's message font (of message boxes), for the current DPI.
TFontHandle CreateMessageFont();

// The hidden message-only window that carries posted calls, the quit request and timer ticks.
HWND UtilityWindow();
// Wakes a loop waiting in GetMessage so it looks at its end condition.
void WakeLoop();
// A WM_TIMER of the utility window: the timer with this identifier ticks (none: a stale tick).
void TickTimer(UINT_PTR id);

// Handles one message taken from the queue, the same way in every loop: a form sees its keys (Return,
// Escape, Tab) before the control that has the focus.
void DispatchOne(MSG& message);

class TWin32FormPeer;

// What every control window of this backend carries.
class TWin32Control {
public:
    virtual ~TWin32Control() = default;
    virtual HWND Handle() const = 0;
    virtual TControl& Control() const = 0;
    // A WM_COMMAND notification from the window.
    virtual void Notify(int) {}
    // The form's font changed (or its DPI): controls without a font of their own take it.
    virtual void FormFontChanged(HFONT) {}
    // The DPI changed: controls with a font of their own make it anew; every control moves.
    virtual void DpiChanged() {}
};

// The control a window belongs to, or nullptr.
TWin32Control* ControlOfWindow(HWND window);
// The form a top-level window belongs to, or nullptr.
TWin32FormPeer* FormOfWindow(HWND window);

class TWin32FormPeer : public TFormPeer {
public:
    explicit TWin32FormPeer(TForm& form);
    ~TWin32FormPeer() override;

    HWND Handle() const { return FHandle; }
    TForm& Form() const { return FForm; }
    const TScale& Scale() const { return FScale; }
    HFONT Font() const { return FFont.Get(); }
    // Control windows are children of the form window; each takes an identifier of its own.
    HWND CreateChild(const char* className, const std::string& text, DWORD style, DWORD exStyle);
    void Register(TWin32Control& control);
    void Unregister(TWin32Control& control);

    // Tab, Return and Escape pressed in this form; true when the form used the key.
    bool HandleKey(const MSG& message);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;
    void SetLeft(int value) override;
    void SetTop(int value) override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientSize(int width, int height) override;

    TWindowState WindowState() const override;
    void SetWindowState(TWindowState state) override;
    void ShowNormal() override;

    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;
    void SetFont(const TFont& font) override;
    void SetTabOrder(const std::vector<TControl*>& controls) override;
    std::vector<TRect> WorkAreas() const override;

    bool Visible() const override;
    void Show() override;
    void Hide() override;
    void RunModal() override;
    void EndModal() override;
    TControl* FocusedControl() const override;

private:
    // The outer rectangle in device pixels: the normal one while minimised.
    RECT OuterRect() const;
    void SetOuterRect(const RECT& rect);
    SIZE ClientSize() const;
    void StepFocus(bool backwards);
    void FocusFirst();
    void RestoreFocus();
    void UpdateDefaultButtons();
    void ApplyDpi(int dpi, const RECT* suggested);
    void DisableOtherWindows();
    void EnableOtherWindows();
    void OnCommand(WPARAM wParam, LPARAM lParam);

    TForm& FForm;
    HWND FHandle = nullptr;
    TScale FScale;
    TFont FFontSpec{"MS Sans Serif", -11};
    TFontHandle FFont;
    std::vector<TWin32Control*> FControls;
    std::vector<TControl*> FTabOrder;
    int FNextId = 100;
    // A state set while the window is hidden takes effect when it is shown.
    std::optional<TWindowState> FPendingState;
    HWND FLastFocus = nullptr;
    bool FModalDone = false;
    std::vector<HWND> FDisabled;
};

TWin32FormPeer& FormPeerOf(TFormPeer& peer);
HWND HandleOf(TControlPeer& peer);

// A message box of our own for button sets the system's box lacks: the identifier of the button chosen
// (IDOK, IDABORT ...), IDCANCEL when the box was closed without a choice.
int ShowChoiceDialog(const TMessageRequest& request, HWND owner);

} // namespace tavik::win32

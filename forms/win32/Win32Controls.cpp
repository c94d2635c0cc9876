// Control peers: the native BUTTON, EDIT and progress bar windows, which show what their neutral control
// holds and report clicks.
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/win32/Win32Peers.h"

#include <commctrl.h>

#include <climits>

namespace tavik::win32 {
namespace {

// The common part: a child window of the form, registered with it, placed in the form's 96-dpi pixels.
template <typename TBase> class TWin32ControlPeer : public TBase, public TWin32Control {
public:
    // FHandle is created through FForm, so FForm has to stay declared before it: members are
    // initialised in the order of their declaration. Registering comes last because it reads
    // Handle(), and notifications sent while the window is being created find no control and are
    // dropped.
    TWin32ControlPeer(TControl& control, TFormPeer& parent, const char* className, DWORD style,
                      DWORD exStyle = 0)
        : FControl(control), FForm(FormPeerOf(parent)),
          FHandle(FForm.CreateChild(className, "", style, exStyle)) {
        FForm.Register(*this);
    }
    // Unregistering first takes the property off the window, so what the window still sends while
    // it is destroyed no longer reaches this half-destroyed peer. The form peer must outlive its
    // control peers, as it is called here.
    ~TWin32ControlPeer() override {
        FForm.Unregister(*this);
        DestroyWindow(FHandle);
    }
    HWND Handle() const override { return FHandle; }
    TControl& Control() const override { return FControl; }

    TRect Bounds() const override {
        RECT rect{};
        GetWindowRect(FHandle, &rect);
        // The rectangle is passed as two points, its corners, and changes from screen coordinates
        // to the form's client area, the ones SetBounds takes.
        MapWindowPoints(nullptr, FForm.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        const TScale& scale = FForm.Scale();
        return {scale.FromDevice(rect.left), scale.FromDevice(rect.top),
                scale.FromDevice(rect.right - rect.left), scale.FromDevice(rect.bottom - rect.top)};
    }
    void SetBounds(const TRect& bounds) override {
        const TScale& scale = FForm.Scale();
        MoveWindow(FHandle, scale.ToDevice(bounds.Left), scale.ToDevice(bounds.Top),
                   scale.ToDevice(bounds.Width), scale.ToDevice(bounds.Height), TRUE);
    }
    bool Enabled() const override { return IsWindowEnabled(FHandle) != FALSE; }
    void SetEnabled(bool value) override { EnableWindow(FHandle, value); }
    bool Focused() const override { return GetFocus() == FHandle; }
    void SetFocus() override { ::SetFocus(FHandle); }
    void FormFontChanged(HFONT font) override {
        SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }

protected:
    TControl& FControl;
    TWin32FormPeer& FForm;
    HWND FHandle;
};

class TWin32ButtonPeer : public TWin32ControlPeer<TControlPeer> {
public:
    // BS_NOTIFY makes the button report gaining and losing the focus; without it the form couldn't
    // follow the focus for its default-button look.
    TWin32ButtonPeer(TButton& button, TFormPeer& parent)
        : TWin32ControlPeer(button, parent, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY),
          FButton(button) {}
    std::string Caption() const override { return WindowText(FHandle); }
    void SetCaption(const std::string& caption) override {
        SetWindowTextW(FHandle, WideText(caption).c_str());
    }
    // The form handles focus codes itself before it passes on the rest, so only the click matters
    // here. It runs through the form's RunHandler rather than calling Click directly.
    void Notify(int code) override {
        if (code == BN_CLICKED)
            FButton.Form().RunHandler([this] { FButton.Click(); });
    }

private:
    TButton& FButton;
};

class TWin32CheckBoxPeer : public TWin32ControlPeer<TCheckBoxPeer> {
public:
    // BS_AUTOCHECKBOX lets the window flip its own mark on a click. The checked state is kept only
    // there, and Checked asks for it each time.
    TWin32CheckBoxPeer(TCheckBox& checkBox, TFormPeer& parent)
        : TWin32ControlPeer(checkBox, parent, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX | BS_NOTIFY) {}
    std::string Caption() const override { return WindowText(FHandle); }
    void SetCaption(const std::string& caption) override {
        SetWindowTextW(FHandle, WideText(caption).c_str());
    }
    bool Checked() const override { return SendMessageA(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // BM_SETCHECK sends no BN_CLICKED, so setting the state from code doesn't look like a click by
    // the user.
    void SetChecked(bool value) override {
        SendMessageA(FHandle, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
};

class TWin32MemoPeer : public TWin32ControlPeer<TMemoPeer> {
public:
    TWin32MemoPeer(TMemo& memo, TFormPeer& parent)
        : TWin32ControlPeer(memo, parent, "EDIT",
                            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                                WS_HSCROLL,
                            WS_EX_CLIENTEDGE) {
        // No limit but memory: the transcript of a large update is long.
        SendMessageA(FHandle, EM_SETLIMITTEXT, 0, 0);
    }

    // The last line break is dropped so that no blank line shows at the end; AppendLine puts the
    // break before its line instead. FEmpty is taken from the full text, not the shortened one:
    // "\r\n" is one blank line, shown as an empty text, and a following "x" is added as "\r\nx" on
    // the second line.
    void SetText(const std::string& text) override {
        std::string shown = text;
        if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0)
            shown.resize(shown.size() - 2);
        FEmpty = text.empty();
        SetWindowTextW(FHandle, WideText(shown).c_str());
    }
    // Only the first line of an empty memo goes without a leading break. FEmpty is cleared even
    // for an empty line, so that it counts as a line and the next one starts below it.
    void AppendLine(const std::string& line) override {
        const std::wstring added = WideText(FEmpty ? line : "\r\n" + line);
        FEmpty = false;
        // With the selection collapsed at the end, the replacement below inserts there instead of
        // overwriting. ES_READONLY stops the user's typing, not this message. FALSE keeps the
        // insertion out of the undo buffer.
        SendMessageW(FHandle, EM_SETSEL, EndOfText, EndOfText);
        SendMessageW(FHandle, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    }
    void ScrollToEnd() override {
        SendMessageA(FHandle, EM_SETSEL, EndOfText, EndOfText);
        SendMessageA(FHandle, EM_SCROLLCARET, 0, 0);
        UpdateWindow(FHandle);
    }
    // Turning redraw back on doesn't repaint what changed meanwhile, so the whole control is
    // invalidated, with RDW_FRAME for its scroll bars. A call with false needs a matching one with
    // true.
    void SetRedraw(bool value) override {
        SendMessageA(FHandle, WM_SETREDRAW, value, 0);
        if (value)
            RedrawWindow(FHandle, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    void SetFont(const TFont& font) override {
        FFontSpec = font;
        FOwnFont = CreateUiFont(font, FForm.Scale().Dpi(), true);
        SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FOwnFont.Get()), TRUE);
    }
    // Once the memo has been given a font of its own, changes of the form's font pass it by.
    void FormFontChanged(HFONT font) override {
        if (!FFontSpec)
            TWin32ControlPeer::FormFontChanged(font);
    }
    // Builds the same font again for the new resolution. The form must have updated its scale
    // before this call, as SetFont reads the dpi from there.
    void DpiChanged() override {
        if (FFontSpec)
            SetFont(*FFontSpec);
    }

private:
    // Past the end: the edit control takes it as the end of its text.
    static constexpr WPARAM EndOfText = INT_MAX;
    bool FEmpty = true;
    // Empty until SetFont is called; until then the memo follows the form's font.
    std::optional<TFont> FFontSpec;
    TFontHandle FOwnFont;
};

class TWin32ProgressBarPeer : public TWin32ControlPeer<TProgressBarPeer> {
public:
    TWin32ProgressBarPeer(TProgressBar& bar, TFormPeer& parent)
        : TWin32ControlPeer(bar, parent, PROGRESS_CLASSA, PBS_SMOOTH) {}
    void ShowProgress(int32_t position, int32_t max) override {
        // An empty range is drawn as an empty bar.
        const int32_t shownMax = max > 0 ? max : 1;
        // The range is sent only when it changes, so a run of updates with the same max costs just
        // the position message.
        if (shownMax != FShownMax) {
            FShownMax = shownMax;
            SendMessageA(FHandle, PBM_SETRANGE32, 0, shownMax);
        }
        SendMessageA(FHandle, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        // Transfers block the loop: paint now so the bar follows them.
        UpdateWindow(FHandle);
    }

private:
    // Starts at the range a new progress bar has, 0 to 100, so a first call with a max of 100
    // needs no range message.
    int32_t FShownMax = 100;
};

} // namespace
} // namespace tavik::win32

namespace tavik::backend {

std::unique_ptr<TControlPeer> CreateButtonPeer(TButton& button, TFormPeer& parent) {
    return std::make_unique<win32::TWin32ButtonPeer>(button, parent);
}
std::unique_ptr<TCheckBoxPeer> CreateCheckBoxPeer(TCheckBox& checkBox, TFormPeer& parent) {
    return std::make_unique<win32::TWin32CheckBoxPeer>(checkBox, parent);
}
std::unique_ptr<TMemoPeer> CreateMemoPeer(TMemo& memo, TFormPeer& parent) {
    return std::make_unique<win32::TWin32MemoPeer>(memo, parent);
}
std::unique_ptr<TProgressBarPeer> CreateProgressBarPeer(TProgressBar& bar, TFormPeer& parent) {
    return std::make_unique<win32::TWin32ProgressBarPeer>(bar, parent);
}

} // namespace tavik::backend

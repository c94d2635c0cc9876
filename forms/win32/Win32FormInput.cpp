// What the form window reports to its form: clicks, the close box, size, keys and the focus.
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/win32/Win32Peers.h"

#include <algorithm>

namespace tavik::win32 {
namespace {

// Posted when a control lost the focus: the default-button look follows once the focus has settled.
constexpr UINT WM_TAVIK_FOCUS = WM_APP + 10;

// IsWindowVisible also looks at the parents, so no control of a hidden form passes.
bool CanFocus(HWND window) {
    return IsWindowEnabled(window) && IsWindowVisible(window);
}

} // namespace

LRESULT TWin32FormPeer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return 0;
    case WM_CLOSE:
        // The form decides; it hides the window itself when the close goes through.
        FForm.CloseRequested();
        return 0;
    case WM_SIZE:
        // Minimising leaves no client area to lay controls out in, so the form isn't told.
        if (wParam != SIZE_MINIMIZED)
            FForm.Resized();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // The focus is still inside the form at this moment, so the control can be noted for
            // the next activation. A focus outside the form leaves the earlier note standing.
            if (HWND focus = GetFocus(); focus != nullptr && IsChild(FHandle, focus))
                FLastFocus = focus;
        } else if (HIWORD(wParam) == 0) {
            // Reached only when the window is activated and not minimised, which the high word
            // tells.
            RestoreFocus();
        }
        return 0;
    case WM_SETFOCUS:
        // The form window takes no keys for itself: a focus that lands on it is passed on to a
        // control.
        RestoreFocus();
        return 0;
    case WM_CTLCOLORSTATIC: {
        // The read-only memo and the check boxes on the form's face colour (clBtnFace).
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // The colour behind the characters has to match the brush returned below, which fills the
        // rest of the control. That brush belongs to the system and must not be deleted.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_TAVIK_FOCUS:
        UpdateDefaultButtons();
        return 0;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    default:
        return DefWindowProcW(FHandle, message, wParam, lParam);
    }
}

void TWin32FormPeer::OnCommand(WPARAM wParam, LPARAM lParam) {
    HWND window = reinterpret_cast<HWND>(lParam);
    TWin32Control* control = ControlOfWindow(window);
    // Messages without a control window, such as those from menus, have a null lParam and end
    // here, as do windows that aren't registered.
    if (control == nullptr)
        return;
    switch (HIWORD(wParam)) {
    case BN_SETFOCUS:
    case EN_SETFOCUS:
        FLastFocus = window;
        UpdateDefaultButtons();
        break;
    case BN_KILLFOCUS:
    case EN_KILLFOCUS:
        PostMessageA(FHandle, WM_TAVIK_FOCUS, 0, 0);
        break;
    default:
        control->Notify(HIWORD(wParam));
        break;
    }
}

// True means the key was used up. Enter and Escape count as used only if the form's DialogKey says
// so; used stays false if that call fails before it returns. The kind of message isn't tested
// here, so the caller has to pass key presses only.
bool TWin32FormPeer::HandleKey(const MSG& message) {
    bool used = false;
    switch (message.wParam) {
    case VK_TAB:
        // Ctrl+Tab and Alt+Tab are not moves between controls and are left alone.
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
            return false;
        StepFocus(GetKeyState(VK_SHIFT) < 0);
        return true;
    case VK_RETURN:
        ReportErrors([&] { used = FForm.DialogKey(vkReturn); });
        return used;
    case VK_ESCAPE:
        ReportErrors([&] { used = FForm.DialogKey(vkEscape); });
        return used;
    default:
        return false;
    }
}

void TWin32FormPeer::StepFocus(bool backwards) {
    std::vector<TControl*> order = FTabOrder;
    // Without an explicit tab order, the controls that are tab stops are taken in the order they
    // were registered.
    if (order.empty())
        for (TWin32Control* control : FControls)
            if (control->Control().TabStop())
                order.push_back(&control->Control());
    const int count = static_cast<int>(order.size());
    if (count == 0)
        return;
    const auto found = std::find(order.begin(), order.end(), FocusedControl());
    // From no tab stop, forwards starts at the first and backwards at the last.
    int index = found != order.end() ? static_cast<int>(found - order.begin()) : (backwards ? 0 : count - 1);
    for (int step = 0; step < count; ++step) {
        // Adding count - 1 steps back without going negative: of 4 controls, index 0 goes to (0 +
        // 3) % 4 = 3, and forwards 3 goes to 0. The loop makes at most count steps, so it ends
        // even if no control can take the focus.
        index = (index + (backwards ? count - 1 : 1)) % count;
        HWND window = HandleOf(order[static_cast<std::size_t>(index)]->Peer());
        if (CanFocus(window)) {
            SetFocus(window);
            return;
        }
    }
}

// The registered tab stops are tried also when a tab order exists but none of its controls can
// take the focus. If nothing can, the focus stays where it is.
void TWin32FormPeer::FocusFirst() {
    for (TControl* control : FTabOrder)
        if (HWND window = HandleOf(control->Peer()); CanFocus(window)) {
            SetFocus(window);
            return;
        }
    for (TWin32Control* control : FControls)
        if (control->Control().TabStop() && CanFocus(control->Handle())) {
            SetFocus(control->Handle());
            return;
        }
}

void TWin32FormPeer::RestoreFocus() {
    // The control noted last may have been disabled or hidden since; the first usable one then
    // takes its place.
    if (FLastFocus != nullptr && IsWindow(FLastFocus) && CanFocus(FLastFocus))
        SetFocus(FLastFocus);
    else
        FocusFirst();
}

TControl* TWin32FormPeer::FocusedControl() const {
    HWND focus = GetFocus();
    if (focus == nullptr || !IsChild(FHandle, focus))
        return nullptr;
    // Climbs from the focused window to the form, because the focus may be in a window nested
    // inside a control.
    for (HWND window = focus; window != nullptr && window != FHandle; window = GetParent(window))
        if (TWin32Control* control = ControlOfWindow(window))
            return &control->Control();
    return nullptr;
}

void TWin32FormPeer::UpdateDefaultButtons() {
    // The focused button shows the default frame; with the focus elsewhere the default buttons do.
    const TControl* focused = FocusedControl();
    // Casting a null pointer gives null, so no focused control counts as no focused button.
    const bool buttonFocused = dynamic_cast<const TButton*>(focused) != nullptr;
    for (TWin32Control* control : FControls) {
        const auto* button = dynamic_cast<const TButton*>(&control->Control());
        if (button == nullptr)
            continue;
        const bool wanted = buttonFocused ? button == focused : button->Default;
        const auto style = static_cast<DWORD>(GetWindowLongA(control->Handle(), GWL_STYLE));
        // Buttons that already look right are skipped, which spares them a needless repaint.
        if (((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) == wanted)
            continue;
        const DWORD type = wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        // BM_SETSTYLE takes the low 16 bits of the style. Only the type bits are replaced, so
        // others such as BS_NOTIFY stay set.
        SendMessageA(control->Handle(), BM_SETSTYLE, (style & 0xFFFF & ~BS_TYPEMASK) | type, TRUE);
    }
}

// The scale is set first because the controls read it in DpiChanged. The form's Resized is called
// at the end in any case, since the layout has to follow the new scale even if the window's size
// didn't change.
void TWin32FormPeer::ApplyDpi(int dpi, const RECT* suggested) {
    FScale = TScale(dpi);
    FFont = CreateUiFont(FFontSpec, dpi, false);
    for (TWin32Control* control : FControls) {
        control->FormFontChanged(FFont.Get());
        control->DpiChanged();
    }
    if (suggested != nullptr)
        SetWindowPos(FHandle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    FForm.Resized();
}

} // namespace tavik::win32

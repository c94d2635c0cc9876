// Our own message box: icon, text and any set of the standard buttons, laid out in the system's message
// font. Closing it (close box, Escape) answers IDCANCEL whatever its buttons.
#include "forms/Dialogs.h"
#include "forms/win32/Win32Peers.h"

#include <algorithm>
#include <vector>

namespace tavik::win32 {
namespace {

// Shows a modal message box built at run time and answers with the Id of the button pressed.
// ShowChoiceDialog puts the request, owner and font in a TChoiceState on its own stack and passes
// its address through the dialog call to ChoiceProc. WM_INITDIALOG then has BuildChoiceDialog
// measure the text, create the controls and size the window around them before it is seen. A
// button press ends the dialog with that button's Id, which becomes the result. The state has to
// live until the dialog call returns, because the controls draw with the font it owns.
struct TChoiceButton {
    int Flag;
    int Id;
    const char* Caption;
};

// The order the buttons stand in, left to right.
const TChoiceButton ChoiceButtons[] = {
    {mbYes, IDYES, "&Yes"},          {mbNo, IDNO, "&No"},          {mbOK, IDOK, "OK"},
    {mbCancel, IDCANCEL, "Cancel"},  {mbAbort, IDABORT, "&Abort"}, {mbRetry, IDRETRY, "&Retry"},
    {mbIgnore, IDIGNORE, "&Ignore"},
};

// Request is held by reference, which works because the dialog is modal: the caller's request
// outlives the call. Font starts empty and is filled in BuildChoiceDialog, since it is needed only
// once the window exists.
struct TChoiceState {
    const TMessageRequest& Request;
    HWND Owner;
    TFontHandle Font;
};

struct TChoiceIcon {
    const char* Icon;
    UINT Sound;
};

TChoiceIcon IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return {IDI_WARNING, MB_ICONWARNING};
    case TMsgDlgType::mtError:
        return {IDI_ERROR, MB_ICONERROR};
    case TMsgDlgType::mtConfirmation:
        return {IDI_QUESTION, MB_ICONQUESTION};
    default:
        return {IDI_INFORMATION, MB_ICONINFORMATION};
    }
}

// Measures without drawing: DT_CALCRECT only grows the rectangle to fit the text wrapped at
// maxWidth. A single word wider than maxWidth can't be wrapped, so the width returned may exceed
// it. The flags match the static control that shows the text later: DT_NOPREFIX goes with its
// SS_NOPREFIX, so an ampersand counts as a character in both.
SIZE TextExtent(HWND dialog, HFONT font, const std::string& text, int maxWidth) {
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rect{0, 0, maxWidth, 0};
    const std::wstring wide = WideText(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    // The old font goes back before the release, so the dialog's font is no longer selected in a
    // device context.
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    return {rect.right, rect.bottom};
}

HWND AddChild(HWND dialog, const char* className, const char* text, DWORD style, int id, RECT at,
              HFONT font) {
    HWND child = CreateWindowExW(
        0, WideText(className).c_str(), WideText(text).c_str(), WS_CHILD | WS_VISIBLE | style, at.left,
        at.top, at.right - at.left, at.bottom - at.top, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// Centred on the owner where it shows, else on the work area, and kept inside the work area.
void PlaceDialog(HWND dialog, HWND owner, int width, int height) {
    // A hidden or minimised owner has no useful place on the screen, so it counts as no owner
    // here.
    HWND anchor = owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner) ? owner : nullptr;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(anchor != nullptr ? MonitorFromWindow(anchor, MONITOR_DEFAULTTONEAREST)
                                      : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                    &monitor);
    RECT around = monitor.rcWork;
    if (anchor != nullptr)
        GetWindowRect(anchor, &around);
    const RECT& work = monitor.rcWork;
    const int left = (around.left + around.right - width) / 2,
              top = (around.top + around.bottom - height) / 2;
    // The inner min keeps the right and bottom edges in and the outer max the left and top ones.
    // With a work area from 0 to 1920, a width of 400 and an owner from 1700 to 2100, left is 1700
    // and becomes 1520. A dialog larger than the work area starts at its left or top edge, so its
    // beginning stays in view.
    SetWindowPos(dialog, nullptr, std::max<int>(work.left, std::min<int>(left, work.right - width)),
                 std::max<int>(work.top, std::min<int>(top, work.bottom - height)), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Lays the dialog out in device pixels of its monitor; false: the focus is set here.
BOOL BuildChoiceDialog(HWND dialog, TChoiceState& state) {
    const TScale scale(DpiOf(dialog));
    const int margin = scale.ToDevice(11), gap = scale.ToDevice(10), buttonGap = scale.ToDevice(6);
    const int buttonWidth = scale.ToDevice(75), buttonHeight = scale.ToDevice(23);
    const int icon = GetSystemMetrics(SM_CXICON);
    state.Font = CreateMessageFont();
    SetWindowTextW(dialog, WideText(state.Request.Title).c_str());

    const SIZE text = TextExtent(dialog, state.Font.Get(), state.Request.Text, scale.ToDevice(420));
    const int contentHeight = std::max<int>(icon, text.cy);
    std::vector<const TChoiceButton*> buttons;
    for (const TChoiceButton& button : ChoiceButtons)
        if (state.Request.Buttons & button.Flag)
            buttons.push_back(&button);
    const int count = static_cast<int>(buttons.size());
    // There is one gap fewer than there are buttons; the max keeps this at 0 when no flag matched.
    // Three buttons at 96 dpi take 3 * 75 + 2 * 6 = 237 pixels.
    const int buttonsWidth = count * buttonWidth + std::max(count - 1, 0) * buttonGap;
    const int clientWidth =
        std::max<int>(margin + icon + gap + text.cx + margin, margin + buttonsWidth + margin);
    const int buttonsTop = margin + contentHeight + scale.ToDevice(14);
    const int clientHeight = buttonsTop + buttonHeight + margin;

    const TChoiceIcon kind = IconOf(state.Request.Type);
    HWND iconWindow = AddChild(dialog, "STATIC", "", SS_ICON, -1,
                               {margin, margin, margin + icon, margin + icon}, state.Font.Get());
    SendMessageA(iconWindow, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, kind.Icon)), 0);
    // Centres a text shorter than the icon beside it: with a margin of 11, an icon of 32 and a
    // text of 16, textTop is 19. A taller text sets contentHeight itself and starts at the margin,
    // level with the icon.
    const int textTop = margin + (contentHeight - text.cy) / 2;
    AddChild(dialog, "STATIC", state.Request.Text.c_str(), SS_LEFT | SS_NOPREFIX, -1,
             {margin + icon + gap, textTop, margin + icon + gap + text.cx, textTop + text.cy},
             state.Font.Get());
    int left = (clientWidth - buttonsWidth) / 2;
    HWND first = nullptr;
    for (const TChoiceButton* button : buttons) {
        // The first button opens the group that the others belong to and carries the default look.
        // DM_SETDEFID below makes Enter press it as well; the style alone only draws the frame.
        const DWORD style = WS_TABSTOP | (first == nullptr ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON);
        HWND window =
            AddChild(dialog, "BUTTON", button->Caption, style, button->Id,
                     {left, buttonsTop, left + buttonWidth, buttonsTop + buttonHeight}, state.Font.Get());
        if (first == nullptr) {
            first = window;
            SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(button->Id), 0);
        }
        left += buttonWidth + buttonGap;
    }

    // The frame is added around the client area, so left and top turn negative; only the
    // differences are used as the window's size.
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
    PlaceDialog(dialog, state.Owner, frame.right - frame.left, frame.bottom - frame.top);
    if (first != nullptr)
        SetFocus(first);
    MessageBeep(kind.Sound);
    return FALSE;
}

INT_PTR CALLBACK ChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return BuildChoiceDialog(dialog, *reinterpret_cast<TChoiceState*>(lParam));
    case WM_COMMAND:
        // The close box and Escape arrive as IDCANCEL.
        if (HIWORD(wParam) == BN_CLICKED) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// An empty template (no menu, the standard class, no title, no controls): the controls come at
// WM_INITDIALOG, measured for the text.
struct alignas(DWORD) TChoiceTemplate {
    DLGTEMPLATE Header;
    WORD Menu = 0, Class = 0, Title = 0;
};

} // namespace

int ShowChoiceDialog(const TMessageRequest& request, HWND owner) {
    TChoiceTemplate dialogTemplate{};
    dialogTemplate.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    TChoiceState state{request, owner, {}};
    // The call gives 0 or -1 when the dialog couldn't be created. Button Ids are positive, so the
    // test below turns such a failure into IDCANCEL.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleA(nullptr), &dialogTemplate.Header, owner,
                                                   ChoiceProc, reinterpret_cast<LPARAM>(&state));
    return result > 0 ? static_cast<int>(result) : IDCANCEL;
}

} // namespace tavik::win32

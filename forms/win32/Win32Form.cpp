// The form peer: a top-level window with the geometry, window state, show and modal loop of a form.
#include "forms/Form.h"
#include "forms/win32/Win32Peers.h"
#include "platform/Errors.h"

#include <algorithm>

namespace tavik::win32 {
namespace {

// Keeps the native top-level window behind a form and translates between the form's 96-dpi units
// and device pixels. A window property ties the window to its peer, and FormProc uses it to hand
// messages to WindowProc; control windows are tied to their peers the same way. Position and size
// pass through OuterRect and SetOuterRect, which also cover a minimised window. A window state set
// while the form is hidden waits in FPendingState until the form is shown. RunModal disables the
// thread's other windows, runs its own message loop until EndModal, and then gives the windows and
// the activation back.
constexpr wchar_t FormClassName[] = L"TavikPatchForm";
constexpr char FormProperty[] = "TavikPatch.Form";
constexpr char ControlProperty[] = "TavikPatch.Control";
// This style and the one below both create the window and serve to compute its frame. If the
// window were created with others, the client sizes worked out from them would be wrong.
constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Until creation has returned, the form knows nothing of its window: nothing is reported.
    auto* peer = static_cast<TWin32FormPeer*>(GetPropA(window, FormProperty));
    if (peer == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Stays 0, which Windows reads as handled for most messages, if WindowProc ends without giving
    // a result.
    LRESULT result = 0;
    ReportErrors([&] { result = peer->WindowProc(message, wParam, lParam); });
    return result;
}

void RegisterFormClass() {
    // The static makes the registration run once, however many forms are created.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = FormProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
        if (windowClass.hIcon == nullptr)
            windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // Windows takes a system colour index plus one in place of a brush here; the one sets
        // index 0 apart from no brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = FormClassName;
        return RegisterClassW(&windowClass) != 0;
    }();
    (void)registered;
}

// The normal position of a minimised or maximised window is kept relative to its monitor's work area.
POINT WorkspaceOffset(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    // With a 40-pixel taskbar along the top of the monitor this is (0, 40): a stored top of 100
    // stands for 140 on the screen. OuterRect adds the offset and SetOuterRect subtracts it.
    return {monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top};
}

RECT Offset(RECT rect, int dx, int dy) {
    OffsetRect(&rect, dx, dy);
    return rect;
}

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM areas) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info))
        reinterpret_cast<std::vector<RECT>*>(areas)->push_back(info.rcWork);
    // TRUE goes on to the next monitor, even if this one couldn't be read and was left out.
    return TRUE;
}

} // namespace

TWin32Control* ControlOfWindow(HWND window) {
    return window == nullptr ? nullptr : static_cast<TWin32Control*>(GetPropA(window, ControlProperty));
}

TWin32FormPeer* FormOfWindow(HWND window) {
    return window == nullptr ? nullptr : static_cast<TWin32FormPeer*>(GetPropA(window, FormProperty));
}

// An unchecked cast: the peer has to be one that this backend's CreateFormPeer made.
TWin32FormPeer& FormPeerOf(TFormPeer& peer) {
    return static_cast<TWin32FormPeer&>(peer);
}

// The neutral peer and TWin32Control are separate bases of the same object, so getting from one to
// the other takes a dynamic_cast. It throws if the peer is not one of this backend's controls.
HWND HandleOf(TControlPeer& peer) {
    return dynamic_cast<TWin32Control&>(peer).Handle();
}

TWin32FormPeer::TWin32FormPeer(TForm& form) : FForm(form) {
    RegisterFormClass();
    FHandle =
        CreateWindowExW(FormExStyle, FormClassName, L"", FormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (FHandle == nullptr)
        throw Exception("Error creating window");
    FScale = TScale(DpiOf(FHandle));
    FFont = CreateUiFont(FFontSpec, FScale.Dpi(), false);
    // Comes last, when scale and font are ready: from here on messages reach WindowProc, and those
    // sent during creation went to the default procedure.
    SetPropA(FHandle, FormProperty, this);
}

// The windows a modal run disabled are enabled first, so that destroying the form midway doesn't
// leave them locked. The property goes before the window does, so the messages of its destruction
// no longer reach this object.
TWin32FormPeer::~TWin32FormPeer() {
    EnableOtherWindows();
    RemovePropA(FHandle, FormProperty);
    DestroyWindow(FHandle);
}

// The child starts with no size; SetBounds gives it its place. The running id only keeps the
// children apart, since OnCommand finds the control by its window and not by the id.
HWND TWin32FormPeer::CreateChild(const char* className, const std::string& text, DWORD style, DWORD exStyle) {
    HWND child = CreateWindowExW(exStyle, WideText(className).c_str(), WideText(text).c_str(),
                                 WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, FHandle,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(FNextId++)),
                                 GetModuleHandleA(nullptr), nullptr);
    if (child == nullptr)
        throw Exception("Error creating window");
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), FALSE);
    return child;
}

void TWin32FormPeer::Register(TWin32Control& control) {
    // The pointer is stored as a TWin32Control*, the type ControlOfWindow casts it back to.
    // Storing a pointer to the derived peer could give another address, as it has two bases.
    SetPropA(control.Handle(), ControlProperty, &control);
    FControls.push_back(&control);
}

// Clears each place in which the form keeps the control: the list, the tab order and the last
// focus. An entry left behind would be followed by the next font change, Tab key or activation.
void TWin32FormPeer::Unregister(TWin32Control& control) {
    RemovePropA(control.Handle(), ControlProperty);
    FControls.erase(std::remove(FControls.begin(), FControls.end(), &control), FControls.end());
    FTabOrder.erase(std::remove(FTabOrder.begin(), FTabOrder.end(), &control.Control()), FTabOrder.end());
    if (FLastFocus == control.Handle())
        FLastFocus = nullptr;
}

// A minimised window is parked away from its real place, so its normal position is read instead. A
// maximised window gives the rectangle it covers now.
RECT TWin32FormPeer::OuterRect() const {
    RECT rect{};
    if (!IsIconic(FHandle)) {
        GetWindowRect(FHandle, &rect);
        return rect;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(FHandle, &placement);
    const POINT offset = WorkspaceOffset(FHandle);
    return Offset(placement.rcNormalPosition, offset.x, offset.y);
}

void TWin32FormPeer::SetOuterRect(const RECT& rect) {
    if (!IsIconic(FHandle) && !IsZoomed(FHandle)) {
        SetWindowPos(FHandle, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // Minimised or maximised: the bounds are those the window returns to.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(FHandle, &placement);
    const POINT offset = WorkspaceOffset(FHandle);
    placement.rcNormalPosition = Offset(rect, -offset.x, -offset.y);
    placement.flags = 0;
    // SetWindowPlacement also applies a show command, so the current state is repeated here.
    // Otherwise, setting the bounds could show a hidden window or restore a minimised one.
    if (!IsWindowVisible(FHandle))
        placement.showCmd = SW_HIDE;
    else
        placement.showCmd = IsIconic(FHandle) ? SW_SHOWMINNOACTIVE : SW_SHOWMAXIMIZED;
    SetWindowPlacement(FHandle, &placement);
}

int TWin32FormPeer::Left() const {
    return FScale.FromDevice(OuterRect().left);
}
int TWin32FormPeer::Top() const {
    return FScale.FromDevice(OuterRect().top);
}
int TWin32FormPeer::Width() const {
    const RECT rect = OuterRect();
    return FScale.FromDevice(rect.right - rect.left);
}
int TWin32FormPeer::Height() const {
    const RECT rect = OuterRect();
    return FScale.FromDevice(rect.bottom - rect.top);
}

// Moves both edges by the same distance, so the width is kept: from a left of 200 to 300 the
// rectangle shifts by 100. SetWidth and SetHeight move only the far edge instead.
void TWin32FormPeer::SetLeft(int value) {
    const RECT rect = OuterRect();
    SetOuterRect(Offset(rect, FScale.ToDevice(value) - rect.left, 0));
}
void TWin32FormPeer::SetTop(int value) {
    const RECT rect = OuterRect();
    SetOuterRect(Offset(rect, 0, FScale.ToDevice(value) - rect.top));
}
void TWin32FormPeer::SetWidth(int value) {
    RECT rect = OuterRect();
    rect.right = rect.left + FScale.ToDevice(value);
    SetOuterRect(rect);
}
void TWin32FormPeer::SetHeight(int value) {
    RECT rect = OuterRect();
    rect.bottom = rect.top + FScale.ToDevice(value);
    SetOuterRect(rect);
}

SIZE TWin32FormPeer::ClientSize() const {
    RECT client{};
    GetClientRect(FHandle, &client);
    if (!IsIconic(FHandle))
        return {client.right, client.bottom};
    // A minimised window has no client area; the form's is the one it returns to.
    const RECT outer = OuterRect();
    RECT frame{};
    // Applied to an empty rectangle, this gives the frame alone. If it comes out as (-8, -31, 8,
    // 8), the frame takes 16 by 39 pixels, and an outer size of 816 by 639 leaves 800 by 600.
    AdjustWindowRectEx(&frame, FormStyle, FALSE, FormExStyle);
    return {(outer.right - outer.left) - (frame.right - frame.left),
            (outer.bottom - outer.top) - (frame.bottom - frame.top)};
}

int TWin32FormPeer::ClientWidth() const {
    return FScale.FromDevice(ClientSize().cx);
}

int TWin32FormPeer::ClientHeight() const {
    return FScale.FromDevice(ClientSize().cy);
}

// Goes the other way, from the client area to the outer size, and leaves the top left corner where
// it is.
void TWin32FormPeer::SetClientSize(int width, int height) {
    RECT frame{0, 0, FScale.ToDevice(width), FScale.ToDevice(height)};
    AdjustWindowRectEx(&frame, FormStyle, FALSE, FormExStyle);
    RECT rect = OuterRect();
    rect.right = rect.left + (frame.right - frame.left);
    rect.bottom = rect.top + (frame.bottom - frame.top);
    SetOuterRect(rect);
}

TWindowState TWin32FormPeer::WindowState() const {
    if (FPendingState)
        return *FPendingState;
    if (IsIconic(FHandle))
        return TWindowState::wsMinimized;
    if (IsZoomed(FHandle))
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

// ShowWindow would make a hidden form appear, so the state is only noted. WindowState reports the
// noted value until Show or ShowNormal drops it.
void TWin32FormPeer::SetWindowState(TWindowState state) {
    if (!IsWindowVisible(FHandle)) {
        FPendingState = state;
        return;
    }
    FPendingState.reset();
    // Indexed by the enum's value, so the order has to stay normal, minimised, maximised.
    static const int commands[] = {SW_RESTORE, SW_MINIMIZE, SW_MAXIMIZE};
    ShowWindow(FHandle, commands[static_cast<int>(state)]);
}

void TWin32FormPeer::ShowNormal() {
    FPendingState.reset();
    ShowWindow(FHandle, SW_SHOWNORMAL);
}

// The buffer has room for the terminator that GetWindowTextW writes. The length asked for
// beforehand may be larger than the text, so the string is cut to the count really copied.
std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

std::string TWin32FormPeer::Caption() const {
    return WindowText(FHandle);
}

void TWin32FormPeer::SetCaption(const std::string& caption) {
    SetWindowTextW(FHandle, WideText(caption).c_str());
}

void TWin32FormPeer::SetFont(const TFont& font) {
    FFontSpec = font;
    FFont = CreateUiFont(FFontSpec, FScale.Dpi(), false);
    for (TWin32Control* control : FControls)
        control->FormFontChanged(FFont.Get());
}

void TWin32FormPeer::SetTabOrder(const std::vector<TControl*>& controls) {
    FTabOrder = controls;
}

// Every monitor's area is converted with this form's scale, so the results can be compared with
// its Left, Top, Width and Height.
std::vector<TRect> TWin32FormPeer::WorkAreas() const {
    std::vector<RECT> areas;
    EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    std::vector<TRect> result;
    for (const RECT& area : areas)
        result.push_back({FScale.FromDevice(area.left), FScale.FromDevice(area.top),
                          FScale.FromDevice(area.right - area.left),
                          FScale.FromDevice(area.bottom - area.top)});
    return result;
}

bool TWin32FormPeer::Visible() const {
    return IsWindowVisible(FHandle) != FALSE;
}

void TWin32FormPeer::Show() {
    // Read before the reset below, as the state noted while hidden would otherwise be lost.
    const TWindowState state = WindowState();
    FPendingState.reset();
    static const int commands[] = {SW_SHOWNORMAL, SW_SHOWMINNOACTIVE, SW_SHOWMAXIMIZED};
    // Activation puts the focus on the first control (WM_ACTIVATE).
    ShowWindow(FHandle, commands[static_cast<int>(state)]);
    UpdateDefaultButtons();
    UpdateWindow(FHandle);
    FForm.Shown();
}

void TWin32FormPeer::Hide() {
    // Enabled first, so the system activates the window the modal form came from.
    EnableOtherWindows();
    ShowWindow(FHandle, SW_HIDE);
}

void TWin32FormPeer::RunModal() {
    HWND previous = GetActiveWindow();
    DisableOtherWindows();
    // Cleared at the start of each run, so an EndModal from before this point doesn't end the new
    // loop.
    FModalDone = false;
    MSG message;
    while (!FModalDone) {
        // Gives 0 for a quit request and -1 for an error; both end the loop and hide the form.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // The program is ending: the quit request goes on to the outer loop.
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            ShowWindow(FHandle, SW_HIDE);
            break;
        }
        DispatchOne(message);
    }
    // Does nothing if Hide has already enabled them, as the list is then empty. It comes before
    // the activation below, so that the window activated can take input again.
    EnableOtherWindows();
    if (previous != nullptr && previous != FHandle && IsWindow(previous))
        SetActiveWindow(previous);
}

// RunModal looks at the flag only between messages. GetMessageW may be waiting on an empty queue,
// so the loop has to be woken to notice it.
void TWin32FormPeer::EndModal() {
    FModalDone = true;
    WakeLoop();
}

void TWin32FormPeer::DisableOtherWindows() {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM peer) -> BOOL {
            auto* self = reinterpret_cast<TWin32FormPeer*>(peer);
            // Only windows that this form itself disables are noted, which makes modal forms nest.
            // If B has disabled A and then C runs over B, C notes B alone, and A stays disabled
            // when C ends.
            if (window != self->FHandle && IsWindowVisible(window) && IsWindowEnabled(window)) {
                EnableWindow(window, FALSE);
                self->FDisabled.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
}

void TWin32FormPeer::EnableOtherWindows() {
    for (HWND window : FDisabled)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    FDisabled.clear();
}

} // namespace tavik::win32

namespace tavik::backend {

std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form) {
    return std::make_unique<win32::TWin32FormPeer>(form);
}

} // namespace tavik::backend

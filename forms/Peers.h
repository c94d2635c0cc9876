// What a toolkit backend implements: one peer per form and control, which draws it with the toolkit's own
// window and reports the user's input back to the neutral object. The rules (modal results, keys, anchors,
// progress ranges, the exception boundary) live in the neutral classes; peers only show and report.
#pragma once

#include "forms/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

class TButton;
class TCheckBox;
class TControl;
class TForm;
class TMemo;
class TProgressBar;
class TTimer;
struct TMessageRequest;

enum class TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// A face and a character height in pixels at 96 dpi (the platform's negative "height").
struct TFont {
    std::string Name;
    int Height = -11;
};

class TControlPeer {
public:
    virtual ~TControlPeer() = default;
    // In client pixels of the parent form.
    virtual TRect Bounds() const = 0;
    virtual void SetBounds(const TRect& bounds) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual bool Focused() const = 0;
    virtual void SetFocus() = 0;
    virtual std::string Caption() const { return {}; }
    virtual void SetCaption(const std::string&) {}
};

class TCheckBoxPeer : public TControlPeer {
public:
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool value) = 0;
};

// A read-only transcript in a fixed font: both scroll bars, no word wrap, not a tab stop.
class TMemoPeer : public TControlPeer {
public:
    // Lines end in CR LF; a final line end adds no empty line.
    virtual void SetText(const std::string& text) = 0;
    virtual void AppendLine(const std::string& line) = 0;
    // Moves the caret to the end and scrolls it into view. Transfers block the loop, so the memo is
    // painted from here, though no more often than a screen shows it; what is left waits for the loop.
    virtual void ScrollToEnd() = 0;
    // While false the memo is not redrawn.
    virtual void SetRedraw(bool value) = 0;
    virtual void SetFont(const TFont& font) = 0;
};

class TProgressBarPeer : public TControlPeer {
public:
    // Shows position of 0..max (position already clamped); paints as the memo does (ScrollToEnd).
    virtual void ShowProgress(int32_t position, int32_t max) = 0;
};

class TFormPeer {
public:
    virtual ~TFormPeer() = default;
    // Outer geometry (frame included) in screen pixels.
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetLeft(int value) = 0;
    virtual void SetTop(int value) = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetClientSize(int width, int height) = 0;

    virtual TWindowState WindowState() const = 0;
    virtual void SetWindowState(TWindowState state) = 0;
    // Leaves a minimised or maximised state; the geometry accessors then read the normal bounds.
    virtual void ShowNormal() = 0;

    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetFont(const TFont& font) = 0;
    virtual void SetTabOrder(const std::vector<TControl*>& controls) = 0;
    // The work areas of all screens, in screen pixels.
    virtual std::vector<TRect> WorkAreas() const = 0;

    virtual bool Visible() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Runs the form's modal loop until EndModal (called from inside the loop).
    virtual void RunModal() = 0;
    virtual void EndModal() = 0;
    // The neutral control that has the focus, or nullptr.
    virtual TControl* FocusedControl() const = 0;
};

class TTimerPeer {
public:
    virtual ~TTimerPeer() = default;
    virtual void Start(int intervalMilliseconds) = 0;
    virtual void Stop() = 0;
};

// The backend's factories and application services; each backend folder defines all of them.
namespace backend {

std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form);
std::unique_ptr<TControlPeer> CreateButtonPeer(TButton& button, TFormPeer& parent);
std::unique_ptr<TCheckBoxPeer> CreateCheckBoxPeer(TCheckBox& checkBox, TFormPeer& parent);
std::unique_ptr<TMemoPeer> CreateMemoPeer(TMemo& memo, TFormPeer& parent);
std::unique_ptr<TProgressBarPeer> CreateProgressBarPeer(TProgressBar& bar, TFormPeer& parent);
std::unique_ptr<TTimerPeer> CreateTimerPeer(TTimer& timer);

// A modal message box; returns the modal result of the answer (mrCancel for a box closed otherwise,
// unless the buttons say what closing means: see MessageDlg).
int ShowMessageBox(const TMessageRequest& request);

// The toolkit's application: started once, before the first form; never given the program's arguments.
// Headless: no window will ever be shown, so none needs a display. A toolkit that cannot start calls
// the start-failure handler (Application.h) with its own words.
void StartApplication(bool headless = false);
bool ApplicationStarted();
// Whether a window shown now can reach a person (see BoxesCanBeAnswered).
bool WindowsReachSomeone();
// Runs the message loop until PostQuit's request is reached.
void RunMessageLoop();
// Queues the quit request behind what is already waiting.
void PostQuit();
// Queues a call behind what is already waiting (deferred release).
void PostCall(std::function<void()> call);
// Handles what is waiting, then returns.
void ProcessMessages();

} // namespace backend
} // namespace tavik

// A form: a top-level window with the platform's geometry accessors, window state, modal show with a modal
// result, deferred release, a destroy event, the dialog keys and one exception boundary for handlers.
#pragma once

#include "forms/Component.h"
#include "forms/Peers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

class TControl;

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

// Virtual key codes the forms react to.
enum TKey { vkTab = 9, vkReturn = 13, vkEscape = 27, vkSpace = 32 };

class TForm : public TComponent {
public:
    // Owned by owner (nullptr: the application, which destroys what is left at its end).
    explicit TForm(TComponent* owner = nullptr);
    ~TForm() override;

    // The name of the form's own class without its namespace, e.g. "TfrmUpdater"; the settings are filed
    // under it, so a form derived from another keeps its own.
    virtual std::string ClassName() const;

    // Outer geometry in screen pixels.
    int Left() const { return FPeer->Left(); }
    int Top() const { return FPeer->Top(); }
    int Width() const { return FPeer->Width(); }
    int Height() const { return FPeer->Height(); }
    void SetLeft(int value) { FPeer->SetLeft(value); }
    void SetTop(int value) { FPeer->SetTop(value); }
    void SetWidth(int value) { FPeer->SetWidth(value); }
    void SetHeight(int value) { FPeer->SetHeight(value); }
    int ClientWidth() const { return FPeer->ClientWidth(); }
    int ClientHeight() const { return FPeer->ClientHeight(); }
    void SetClientSize(int width, int height);

    TWindowState WindowState() const { return FPeer->WindowState(); }
    void SetWindowState(TWindowState state) { FPeer->SetWindowState(state); }
    // Shows the window in its normal state (the platform's ShowWindow with SW_SHOWNORMAL).
    void ShowNormal() { FPeer->ShowNormal(); }

    std::string Caption() const { return FPeer->Caption(); }
    void SetCaption(const std::string& caption) { FPeer->SetCaption(caption); }
    void SetFont(const TFont& font) { FPeer->SetFont(font); }
    // The keyboard's tab order; controls left out are no tab stops.
    void SetTabOrder(const std::vector<TControl*>& controls) { FPeer->SetTabOrder(controls); }

    TNotifyEvent OnDestroy;

    // Shows the form without a modal loop (tests, and forms that stay up beside others).
    void Show();
    bool Visible() const { return FPeer->Visible(); }
    // Shows the form modally; returns its modal result.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // A non-zero result closes a modal form once the running handler has returned.
    void SetModalResult(int value);
    // Deferred release: the form is destroyed when the message loop next runs.
    void Release();
    // Asks the form to close, as its close box does.
    void Close();

    // Runs an event handler; an exception that escapes it is shown in the error box. Handlers that press
    // buttons from code call each other directly, so an error abandons all of them up to here.
    void RunHandler(const std::function<void()>& handler);

    TFormPeer& Peer() const { return *FPeer; }

    // Called by the backend.
    // A key the focused control did not take; true when the form used it.
    bool DialogKey(int key);
    void Resized();
    void Shown();
    void CloseRequested() { Close(); }

protected:
    // The most-derived constructor calls this last: every owned component receives Loaded().
    void FinishLoading();
    // The most-derived destructor calls this first: fires OnDestroy once.
    void DoDestroy();
    // The close handler; an exception cancels the close.
    virtual void FormClose() {}
    // The form is on screen for the first time.
    virtual void FirstShown() {}
    // The client size the controls' designed rectangles refer to.
    void SetDesignedClientSize(int width, int height);

private:
    void CloseModal();
    void PlaceReachable();
    bool ClickFirst(const std::function<bool(const TButton&)>& which);

    std::unique_ptr<TFormPeer> FPeer;
    std::string FClassName;
    int FModalResult = mrNone;
    int FHandlerDepth = 0;
    bool FInModalLoop = false;
    bool FDestroyed = false;
    bool FClosing = false;
    bool FShownOnce = false;
    bool FReleasePending = false;
    int FDesignedClientWidth = 0;
    int FDesignedClientHeight = 0;
};

// Every form alive, oldest first (the application's forms).
const std::vector<TForm*>& Forms();

} // namespace tavik

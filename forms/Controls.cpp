/*
 * Connects the controls and the timer to their backend peers. The TControl constructor leaves the
 * peer empty, because each peer is created for the finished derived type; the derived constructor
 * must call SetPeer before anything else touches the peer. The progress bar keeps its own numbers
 * and pushes them out through Show after each change.
 */
#include "forms/Controls.h"

#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "platform/Errors.h"

#include <algorithm>
#include <exception>

namespace tavik {

TControl::TControl(TForm& form, const std::string& name, bool tabStop)
    : TComponent(&form), FForm(form), FTabStop(tabStop) {
    SetName(name);
}

TControl::~TControl() = default;

void TControl::SetBounds(const TRect& designed, int anchors) {
    FDesigned = designed;
    FAnchors = anchors;
    FPeer->SetBounds(designed);
}

TButton::TButton(TForm& form, const std::string& name, const std::string& caption)
    : TControl(form, name, true) {
    SetPeer(backend::CreateButtonPeer(*this, form.Peer()));
    Peer().SetCaption(caption);
}

void TButton::Click() {
    // The result is set before OnClick, so the handler can still replace it or reset it to mrNone.
    // Inside RunHandler the form closes only after the handler returns; with no handler running,
    // SetModalResult closes it at once.
    if (ModalResult != mrNone)
        Form().SetModalResult(ModalResult);
    if (OnClick)
        OnClick(this);
}

TCheckBox::TCheckBox(TForm& form, const std::string& name, const std::string& caption)
    : TControl(form, name, true) {
    SetPeer(backend::CreateCheckBoxPeer(*this, form.Peer()));
    Peer().SetCaption(caption);
}

TMemo::TMemo(TForm& form, const std::string& name) : TControl(form, name, false) {
    SetPeer(backend::CreateMemoPeer(*this, form.Peer()));
}

TProgressBar::TProgressBar(TForm& form, const std::string& name) : TControl(form, name, false) {
    SetPeer(backend::CreateProgressBarPeer(*this, form.Peer()));
    Show();
}

void TProgressBar::SetMax(int32_t value) {
    // A negative maximum would also give std::clamp an upper bound below its lower one, which is
    // undefined.
    if (value < 0)
        throw EInvalidOperation("TProgressBar property out of range");
    FMax = value;
    // With the position at 80, SetMax(50) leaves 50, and raising the maximum again does not bring
    // 80 back.
    FPosition = std::clamp(FPosition, 0, FMax);
    Show();
}

void TProgressBar::SetPosition(int32_t value) {
    FPosition = std::clamp(value, 0, FMax);
    Show();
}

void TProgressBar::Show() {
    static_cast<TProgressBarPeer&>(Peer()).ShowProgress(FPosition, FMax);
}

TTimer::TTimer(TComponent* owner, const std::string& name)
    : TComponent(owner), FPeer(backend::CreateTimerPeer(*this)) {
    SetName(name);
}

TTimer::~TTimer() {
    FPeer->Stop();
}

void TTimer::SetEnabled(bool value) {
    FEnabled = value;
    // Start receives the Interval as it stands at this moment.
    if (value)
        FPeer->Start(Interval);
    else
        FPeer->Stop();
}

void TTimer::Tick() {
    // A tick that arrives after the timer was disabled is dropped.
    if (!FEnabled || !OnTimer)
        return;
    // Going through the form counts the tick as a running handler, so a close it asks for waits
    // until it returns. Other owners get only the error box.
    if (auto* form = dynamic_cast<TForm*>(Owner())) {
        form->RunHandler([this] { OnTimer(this); });
        return;
    }
    try {
        OnTimer(this);
    } catch (const std::exception& error) {
        ShowException(error.what());
    }
}

} // namespace tavik

// The controls the dialogs are written against. Each is owned by its form, drawn by a peer of the
// toolkit backend, and keeps the platform's rules itself.
#pragma once

#include "forms/Component.h"
#include "forms/Peers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavik {

class TForm;

class TControl : public TComponent {
public:
    TForm& Form() const { return FForm; }
    // In client pixels of the form, as the control stands now.
    TRect BoundsRect() const { return FPeer->Bounds(); }
    // Places the control at its designed rectangle; the form keeps it anchored from there.
    void SetBounds(const TRect& designed, int anchors);
    const TRect& DesignedBounds() const { return FDesigned; }
    int Anchors() const { return FAnchors; }
    bool Enabled() const { return FPeer->Enabled(); }
    void SetEnabled(bool value) { FPeer->SetEnabled(value); }
    bool Focused() const { return FPeer->Focused(); }
    void SetFocus() { FPeer->SetFocus(); }
    bool TabStop() const { return FTabStop; }

    TControlPeer& Peer() const { return *FPeer; }

protected:
    TControl(TForm& form, const std::string& name, bool tabStop);
    ~TControl() override;
    void SetPeer(std::unique_ptr<TControlPeer> peer) { FPeer = std::move(peer); }

private:
    TForm& FForm;
    std::unique_ptr<TControlPeer> FPeer;
    TRect FDesigned;
    int FAnchors = akLeft | akTop;
    bool FTabStop;
};

class TButton : public TControl {
public:
    TButton(TForm& form, const std::string& name, const std::string& caption);
    std::string Caption() const { return Peer().Caption(); }

    // Enter, with the focus on no button, presses the first enabled default button in creation order.
    bool Default = false;
    // Escape presses the first cancel button.
    bool Cancel = false;
    // Pressing the button sets this as the form's modal result.
    int ModalResult = 0;
    TNotifyEvent OnClick;

    // Presses the button from code: the modal result is set and the handler runs at once, inside the
    // caller, outside any exception boundary (as pressing from a handler must be).
    void Click();
};

class TCheckBox : public TControl {
public:
    TCheckBox(TForm& form, const std::string& name, const std::string& caption);
    std::string Caption() const { return Peer().Caption(); }
    bool Checked() const { return static_cast<TCheckBoxPeer&>(Peer()).Checked(); }
    void SetChecked(bool value) { static_cast<TCheckBoxPeer&>(Peer()).SetChecked(value); }
};

// The read-only transcript view. Its owner keeps the text; the memo only shows it.
class TMemo : public TControl {
public:
    TMemo(TForm& form, const std::string& name);
    void SetText(const std::string& text) { MemoPeer().SetText(text); }
    void AppendLine(const std::string& line) { MemoPeer().AppendLine(line); }
    void ScrollToEnd() { MemoPeer().ScrollToEnd(); }
    void SetFont(const TFont& font) { MemoPeer().SetFont(font); }
    // Replacing the whole text between BeginUpdate and EndUpdate draws it once.
    void BeginUpdate() { MemoPeer().SetRedraw(false); }
    void EndUpdate() { MemoPeer().SetRedraw(true); }

private:
    TMemoPeer& MemoPeer() const { return static_cast<TMemoPeer&>(Peer()); }
};

// The platform's bar rules: range 0..Max, a position kept clamped into the range and read back clamped,
// a negative maximum refused with EInvalidOperation.
class TProgressBar : public TControl {
public:
    TProgressBar(TForm& form, const std::string& name);
    int32_t Max() const { return FMax; }
    int32_t Position() const { return FPosition; }
    void SetMax(int32_t value);
    void SetPosition(int32_t value);

private:
    void Show();
    int32_t FMax = 100;
    int32_t FPosition = 0;
};

// Ticks every Interval milliseconds while enabled; ticks arrive only through the message loop.
class TTimer : public TComponent {
public:
    TTimer(TComponent* owner, const std::string& name);
    ~TTimer() override;
    int Interval = 1000;
    TNotifyEvent OnTimer;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // The backend calls this for every tick; the handler runs inside its form's exception boundary.
    void Tick();

private:
    std::unique_ptr<TTimerPeer> FPeer;
    bool FEnabled = false;
};

} // namespace tavik

/*
 * Runs a form's life from showing to destruction, with its window behind a peer. Events pass
 * through RunHandler, which counts nested handlers and stops exceptions; SetModalResult and Close
 * only record a result while that count is above zero, and the outermost RunHandler then calls
 * CloseModal. LiveForms lists the forms alive, which lets a queued Release notice that its form is
 * already gone. A derived form must call FinishLoading last in its constructor and DoDestroy first
 * in its destructor.
 */
#include "forms/Form.h"

#include "forms/Controls.h"
#include "forms/Dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace tavik {
namespace {

std::vector<TForm*>& LiveForms() {
    static std::vector<TForm*> forms;
    return forms;
}

} // namespace

const std::vector<TForm*>& Forms() {
    return LiveForms();
}

TForm::TForm(TComponent* owner) : TComponent(owner), FPeer(backend::CreateFormPeer(*this)) {
    LiveForms().push_back(this);
}

TForm::~TForm() {
    // Does nothing if the derived destructor has already called it.
    DoDestroy();
    auto& forms = LiveForms();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    // The controls' windows go before the form's own.
    DestroyComponents();
}

std::string TForm::ClassName() const {
    // Known for good once the form is complete; its destruction takes the derived parts away first.
    if (!FClassName.empty())
        return FClassName;
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free. If it fails, the mangled name is
    // used.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // "tavik::TfrmUpdater" becomes "TfrmUpdater".
    const std::size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

void TForm::SetClientSize(int width, int height) {
    FPeer->SetClientSize(width, height);
}

void TForm::SetDesignedClientSize(int width, int height) {
    // Stored before the peer is resized, so a Resized() caused by that already works with the new
    // size.
    FDesignedClientWidth = width;
    FDesignedClientHeight = height;
    FPeer->SetClientSize(width, height);
}

void TForm::Resized() {
    const int width = FPeer->ClientWidth(), height = FPeer->ClientHeight();
    // Starts from the designed rectangles and not the current ones, so repeated resizing adds up
    // no drift.
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component))
            control->Peer().SetBounds(AnchoredBounds(control->DesignedBounds(), control->Anchors(),
                                                     FDesignedClientWidth, FDesignedClientHeight, width,
                                                     height));
}

void TForm::PlaceReachable() {
    const TRect window{Left(), Top(), Width(), Height()};
    const TRect placed = KeepReachable(window, FPeer->WorkAreas());
    if (placed.Left != window.Left)
        SetLeft(placed.Left);
    if (placed.Top != window.Top)
        SetTop(placed.Top);
}

void TForm::Show() {
    // Only the first showing corrects the position; later ones leave the window where it is.
    if (!FShownOnce && WindowState() == TWindowState::wsNormal)
        PlaceReachable();
    FPeer->Show();
}

void TForm::Shown() {
    if (FShownOnce)
        return;
    // Set before FirstShown, so a repeated notice during it does not run it twice.
    FShownOnce = true;
    FirstShown();
}

int TForm::ShowModal() {
    FModalResult = mrNone;
    Show();
    // Tells CloseModal that there is a loop to end; a form shown with Show is merely hidden.
    FInModalLoop = true;
    FPeer->RunModal();
    FInModalLoop = false;
    return FModalResult;
}

void TForm::SetModalResult(int value) {
    FModalResult = value;
    if (value != mrNone && FHandlerDepth == 0)
        CloseModal();
}

void TForm::Release() {
    if (FReleasePending)
        return;
    FReleasePending = true;
    // Whoever else destroys the form first (program end, a test) leaves nothing to release.
    backend::PostCall([this] {
        const auto& forms = LiveForms();
        if (std::find(forms.begin(), forms.end(), this) != forms.end())
            delete this;
    });
}

void TForm::Close() {
    // A result already chosen is kept; only a close without one counts as mrCancel.
    if (FModalResult == mrNone)
        FModalResult = mrCancel;
    if (FHandlerDepth == 0)
        CloseModal();
}

void TForm::RunHandler(const std::function<void()>& handler) {
    ++FHandlerDepth;
    try {
        handler();
    } catch (const std::exception& error) {
        // The handler is over once it has thrown, so the depth drops while the box is up and a
        // close requested then is not held back by it. It is raised again for the common decrement
        // below.
        --FHandlerDepth;
        ShowException(error.what());
        ++FHandlerDepth;
    } catch (...) {
        // Not one of ours, yet it must not reach the toolkit's frames either.
        --FHandlerDepth;
        ShowException("Unexpected error");
        ++FHandlerDepth;
    }
    // With two nested handlers the inner return goes from 2 to 1 and closes nothing; the outer
    // goes from 1 to 0 and closes.
    if (--FHandlerDepth == 0 && FModalResult != mrNone && FPeer->Visible())
        CloseModal();
}

bool TForm::ClickFirst(const std::function<bool(const TButton&)>& which) {
    for (TComponent* component : Components())
        if (auto* button = dynamic_cast<TButton*>(component); button != nullptr && which(*button)) {
            RunHandler([button] { button->Click(); });
            // Returns without resuming the loop, as the handler may have changed the component
            // list.
            return true;
        }
    return false;
}

bool TForm::DialogKey(int key) {
    TControl* focused = FPeer->FocusedControl();
    if (key == vkEscape)
        return ClickFirst([](const TButton& button) { return button.Cancel && button.Enabled(); });
    if (key != vkReturn)
        return false;
    // A memo keeps its Enter; a focused button takes it itself.
    if (dynamic_cast<TMemo*>(focused) != nullptr)
        return false;
    if (auto* button = dynamic_cast<TButton*>(focused)) {
        if (button->Enabled())
            RunHandler([button] { button->Click(); });
        // A disabled focused button still uses up Enter, so the default button is not pressed in
        // its place.
        return true;
    }
    return ClickFirst([](const TButton& button) { return button.Default && button.Enabled(); });
}

void TForm::FinishLoading() {
    // Taken now because typeid names the class whose constructor or destructor is running, and
    // later in destruction that would be a base.
    FClassName = ClassName();
    // Walks the live list, so Loaded() must not add or destroy components of this form.
    for (TComponent* component : Components())
        component->Loaded();
}

void TForm::DoDestroy() {
    if (FDestroyed)
        return;
    FDestroyed = true;
    if (!OnDestroy)
        return;
    // This runs inside a destructor, where an escaping exception would end the program.
    try {
        OnDestroy(this);
    } catch (const std::exception& error) {
        ShowException(error.what());
    }
}

void TForm::CloseModal() {
    // FClosing stops a Close() made from FormClose from starting a second close.
    if (FClosing || !FPeer->Visible())
        return;
    // Saved before FormClose, so what that handler does to FModalResult cannot change the answer
    // ShowModal returns.
    const int result = FModalResult == mrNone ? mrCancel : FModalResult;
    FClosing = true;
    try {
        FormClose();
    } catch (const std::exception& error) {
        FClosing = false;
        // Clearing the result keeps the form open; otherwise the next RunHandler to finish would
        // try to close it again.
        FModalResult = mrNone;
        ShowException(error.what());
        return;
    }
    FClosing = false;
    FModalResult = result;
    FPeer->Hide();
    if (FInModalLoop)
        FPeer->EndModal();
}

} // namespace tavik

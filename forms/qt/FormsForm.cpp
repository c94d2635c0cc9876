/*
 * Runs a dialog with its own modal result, handler depth and close sequence. The ways of closing
 * meet in done(): a result set outside a handler closes at once, one set inside waits for the
 * outermost RunHandler to return, and closeEvent passes Rejected. Outer sizes set before the first
 * show stay pending until showEvent can allow for the frame.
 */
#include "forms/qt/FormsForm.h"

#include "forms/qt/FormsDialogs.h"

#include <QCloseEvent>
#include <QPointer>

#include <exception>

namespace tavik {

// Owners other than a TForm are accepted, but then FinishLoading does not reach the component.
TComponent::TComponent(QObject* owner) : QObject(owner) {
    if (auto* form = qobject_cast<TForm*>(owner))
        form->RegisterComponent(this);
}

TForm::TForm(QWidget* parent) : QDialog(parent) {}

// Fallback for a derived destructor that has not called DoDestroy; after an earlier call it does
// nothing.
TForm::~TForm() {
    DoDestroy();
}

int TForm::Left() const {
    return frameGeometry().left();
}
int TForm::Top() const {
    return frameGeometry().top();
}
int TForm::Width() const {
    return FPendingWidth >= 0 ? FPendingWidth : frameGeometry().width();
}
int TForm::Height() const {
    return FPendingHeight >= 0 ? FPendingHeight : frameGeometry().height();
}

void TForm::SetLeft(int value) {
    move(value, Top());
}
void TForm::SetTop(int value) {
    move(Left(), value);
}
void TForm::SetWidth(int value) {
    if (!FShownOnce) {
        if (value == Width())
            return;
        FPendingWidth = value;
        resize(value, height());
        return;
    }
    // resize() takes the size without the frame: an outer width of 400 with a frame adding 16 asks
    // for 384.
    resize(value - (frameGeometry().width() - width()), height());
}

void TForm::SetHeight(int value) {
    if (!FShownOnce) {
        if (value == Height())
            return;
        FPendingHeight = value;
        resize(width(), value);
        return;
    }
    resize(width(), value - (frameGeometry().height() - height()));
}

void TForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FShownOnce)
        return;
    // Now that the frame is known, an outer size set earlier leaves the frame room.
    FShownOnce = true;
    const int width = FPendingWidth, height = FPendingHeight;
    // Width() and Height() prefer a pending value, so it must be cleared or they would keep hiding
    // the real size.
    FPendingWidth = FPendingHeight = -1;
    if (width >= 0)
        SetWidth(width);
    if (height >= 0)
        SetHeight(height);
}

TWindowState TForm::WindowState() const {
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (state & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
    switch (state) {
    case TWindowState::wsMinimized:
        setWindowState(Qt::WindowMinimized);
        break;
    case TWindowState::wsMaximized:
        setWindowState(Qt::WindowMaximized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
}

void TForm::ShowNormal() {
    // The normal bounds come back with the normal state; the geometry accessors then read them.
    const QRect normal = normalGeometry();
    setWindowState(Qt::WindowNoState);
    if (normal.isValid())
        setGeometry(normal);
}

int TForm::ShowModal() {
    // Cleared so that a result from an earlier showing cannot be returned again.
    FModalResult = mrNone;
    exec();
    return FModalResult;
}

void TForm::SetModalResult(int value) {
    FModalResult = value;
    if (value != mrNone && FHandlerDepth == 0)
        CloseModal();
}

void TForm::Release() {
    deleteLater();
}

void TForm::RunHandler(const std::function<void()>& handler) {
    ++FHandlerDepth;
    try {
        handler();
    } catch (const std::exception& error) {
        // Lowered while the box runs its own loop, so a handler started from there counts as
        // outermost; raised again to balance the decrement below.
        --FHandlerDepth;
        ShowException(error.what());
        ++FHandlerDepth;
    }
    if (--FHandlerDepth == 0 && FModalResult != mrNone && isVisible())
        CloseModal();
}

void TForm::RegisterComponent(TComponent* component) {
    FComponents.push_back(component);
}

void TForm::FinishLoading() {
    for (TComponent* component : FComponents)
        component->Loaded();
}

void TForm::DoDestroy() {
    if (FDestroyed)
        return;
    // Set before the handler runs, so a nested call cannot fire OnDestroy twice.
    FDestroyed = true;
    if (!OnDestroy)
        return;
    try {
        OnDestroy(this);
    } catch (const std::exception& error) {
        ShowException(error.what());
    }
}

void TForm::CloseModal() {
    done(FModalResult);
}

void TForm::done(int result) {
    if (FClosing)
        return;
    // The close box and reject() arrive without a modal result of ours: they cancel.
    const int modalResult =
        FModalResult != mrNone ? FModalResult : (result == QDialog::Rejected ? mrCancel : result);
    // FormClose may set a modal result, which calls done() again; the flag turns that call away.
    // The result was fixed above, so whatever FormClose sets is overwritten.
    FClosing = true;
    try {
        FormClose();
    } catch (const std::exception& error) {
        FClosing = false;
        // The form stays open, and a leftover result would make the next handler to finish close
        // it.
        FModalResult = mrNone;
        ShowException(error.what());
        return;
    }
    FClosing = false;
    FModalResult = modalResult;
    QDialog::done(modalResult);
}

void TForm::closeEvent(QCloseEvent* event) {
    // The form may be deleted during done(); the guarded pointer is tested before any member is
    // used. A form still visible had its close refused, so the event is ignored.
    QPointer<TForm> self(this);
    done(QDialog::Rejected);
    if (self && isVisible())
        event->ignore();
    else
        event->accept();
}

} // namespace tavik

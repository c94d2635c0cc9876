// The form and component model the program's dialogs are built on: a Qt dialog with the platform's
// geometry accessors, window state, destroy event, modal result and one exception boundary for handlers.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

namespace tavik {

enum class TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

using TNotifyEvent = std::function<void(QObject* Sender)>;

class TForm;

// A non-visual part of a form. A component owned by a form receives Loaded() once the form is built.
class TComponent : public QObject {
    Q_OBJECT
public:
    explicit TComponent(QObject* owner);
    QObject* Owner() const { return parent(); }
    virtual void Loaded() {}
    // Components here are never hosted by a form designer.
    bool IsDesigning() const { return false; }
};

class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // The class name the settings are filed under, e.g. "TfrmUpdater".
    virtual std::string ClassName() const = 0;

    // Outer geometry in screen pixels.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);

    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);
    // Shows the window in its normal state (the platform's ShowWindow with SW_SHOWNORMAL).
    void ShowNormal();

    TNotifyEvent OnDestroy;

    // Shows the form modally; returns its modal result.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // A non-zero result closes a modal form once the running handler has returned.
    void SetModalResult(int value);
    // Deferred release: the form is destroyed when the event loop next runs.
    void Release();

    // Runs an event handler; an exception that escapes it is shown in the error box. Handlers that press
    // buttons from code call each other directly, so an error abandons all of them up to here.
    void RunHandler(const std::function<void()>& handler);

    void RegisterComponent(TComponent* component);

protected:
    // The most-derived constructor calls this last: every owned component receives Loaded().
    void FinishLoading();
    // The most-derived destructor calls this first: fires OnDestroy once.
    void DoDestroy();
    // The close handler; an exception cancels the close.
    virtual void FormClose() {}

    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CloseModal();

    std::vector<TComponent*> FComponents;
    int FModalResult = 0;
    int FHandlerDepth = 0;
    bool FDestroyed = false;
    bool FClosing = false;
    // Outer sizes set before the first show, when the window frame is not known yet.
    int FPendingWidth = -1;
    int FPendingHeight = -1;
    bool FShownOnce = false;
};

} // namespace tavik

// The form peer: a Qt dialog window that reports keys, closing, resizing and showing to its form.
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/qt/QtPeers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>

namespace tavik::qt {

TFormWindow::TFormWindow(TForm& form) : FNormalPosition(pos()), FNormalSize(size()), FForm(form) {
    setSizeGripEnabled(false);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
}

// Null, a widget that was never registered and one already unregistered all give nullptr.
TControl* TFormWindow::ControlOf(QWidget* widget) const {
    const auto found = FControls.find(widget);
    return found == FControls.end() ? nullptr : found->second;
}

// Escape, Return and the keypad's Enter go to the form and not on to QDialog, which would
// otherwise reject the dialog or press a default button by itself.
void TFormWindow::keyPressEvent(QKeyEvent* event) {
    // Only keys the focused control left alone arrive here.
    int key = 0;
    switch (event->key()) {
    case Qt::Key_Escape:
        key = vkEscape;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = vkReturn;
        break;
    default:
        QDialog::keyPressEvent(event);
        return;
    }
    FForm.DialogKey(key);
}

void TFormWindow::closeEvent(QCloseEvent* event) {
    // The form decides; it hides the window itself when the close goes through.
    event->ignore();
    FForm.CloseRequested();
}

// QDialog's accept() and reject() end here. The result is dropped and the window stays up until
// the form hides it, just as in closeEvent.
void TFormWindow::done(int) {
    FForm.CloseRequested();
}

void TFormWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    FollowFrame();
}

void TFormWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Comes before Resized(), so a form that reads its bounds there gets them as just recorded.
    FollowFrame();
    FForm.Resized();
}

void TFormWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Changes to a hidden window are left out, so FState still holds the last state when State()
    // falls back on it.
    if (event->type() == QEvent::WindowStateChange && isVisible())
        FState = windowState();
}

void TFormWindow::SetState(Qt::WindowStates state) {
    FState = state;
    setWindowState(state);
}

void TFormWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FollowFrame();
    FForm.Shown();
}

void TFormWindow::SetNormalPosition(const QPoint& position) {
    FNormalPosition = position;
    move(position);
}

void TFormWindow::SetNormalSize(const QSize& outer) {
    // After SetClientSize({400, 300}) with no frame known, FNormalSize is 400 by 300 as well;
    // setting the width to 400 then does nothing, and FKeepOuterSize stays false.
    if (outer != FNormalSize || FRequestedClient != size()) // the size it has stays a client size
        KeepOuterSize(outer);
}

void TFormWindow::KeepOuterSize(const QSize& outer) {
    // Stored before resize(), whose event may run FollowFrame at once: with the old value there,
    // it would take the frame for a new one and start over.
    FFrameExtra = FrameNow();
    FKeepOuterSize = true;
    // An outer size of 400 by 300 with a frame of 10 by 40 gives a client of 390 by 260. If a
    // minimum width makes that 395, FNormalSize ends up as 405 by 300.
    resize(outer - FFrameExtra);
    FRequestedClient = size(); // a minimum size may have had its say
    FNormalSize = FRequestedClient + FFrameExtra;
}

// The reverse of KeepOuterSize: the client size is fixed and the outer size follows from it, so a
// frame that comes later is added around the client.
void TFormWindow::SetClientSize(const QSize& client) {
    FKeepOuterSize = false;
    resize(client);
    FRequestedClient = size();
    FNormalSize = FRequestedClient + FFrameExtra;
}

void TFormWindow::RestoreNormalBounds() {
    // On the way back Qt reports the normal state with the maximised size for a moment.
    const QPoint position = FNormalPosition;
    const QSize outer = FNormalSize;
    SetState(Qt::WindowNoState);
    move(position);
    // move() takes the corner of the frame but resize() the client size, hence the subtraction.
    // Events on the way may have let FollowFrame overwrite the stored bounds, so both are set
    // again below from the copies.
    resize(outer - FFrameExtra);
    FRequestedClient = size();
    FNormalPosition = position;
    FNormalSize = FRequestedClient + FFrameExtra;
}

bool TFormWindow::IsFramedNormally() const {
    if (!isVisible() || windowState() != Qt::WindowNoState)
        return false;
    // Before the window manager's frame is known Qt takes the client for the frame.
    const QSize frame = FrameNow();
    return frame.width() > 0 && frame.height() > 0;
}

// Brings the stored normal bounds up to date after a move, resize or show. While the window is
// hidden, minimised, maximised or not yet framed they stay as they are.
void TFormWindow::FollowFrame() {
    if (!IsFramedNormally())
        return;
    const QSize frame = FrameNow();
    // Say 400 by 300 was set before a frame of 10 by 40 came: as an outer size it shrinks the
    // client to 390 by 260, as a client size it makes FNormalSize 410 by 340. A client no longer
    // at the requested size is left alone too.
    if (frame != FFrameExtra) {
        // Newly framed: the client makes room for the frame, or keeps its size when that was set.
        if (FKeepOuterSize && size() == FRequestedClient)
            KeepOuterSize(FNormalSize);
        else
            FNormalSize = size() + (FFrameExtra = frame);
        return; // where it stands may still change on the way
    }
    // The bounds now are where the user or the window manager put the window.
    FNormalPosition = frameGeometry().topLeft();
    FNormalSize = frameGeometry().size();
}

namespace {

// Owns the form's window and passes calls on to it. Position and size are the stored normal
// bounds, even while the window is maximised; the client size is the current one.
class TQtFormPeer : public TFormPeer {
public:
    explicit TQtFormPeer(TForm& form) : FWindow(new TFormWindow(form)) {}
    ~TQtFormPeer() override { delete FWindow.data(); }

    TFormWindow& Window() const { return *FWindow; }

    int Left() const override { return FWindow->NormalPosition().x(); }
    int Top() const override { return FWindow->NormalPosition().y(); }
    int Width() const override { return FWindow->NormalSize().width(); }
    int Height() const override { return FWindow->NormalSize().height(); }
    // Each setter changes one coordinate and takes the other from the stored normal bounds, not
    // from where the window is now.
    void SetLeft(int value) override { FWindow->SetNormalPosition({value, Top()}); }
    void SetTop(int value) override { FWindow->SetNormalPosition({Left(), value}); }
    void SetWidth(int value) override { FWindow->SetNormalSize({value, Height()}); }
    void SetHeight(int value) override { FWindow->SetNormalSize({Width(), value}); }
    int ClientWidth() const override { return FWindow->width(); }
    int ClientHeight() const override { return FWindow->height(); }
    void SetClientSize(int width, int height) override { FWindow->SetClientSize({width, height}); }

    TWindowState WindowState() const override {
        const Qt::WindowStates state = FWindow->State();
        // Qt's states are flags that can be set together; a maximised window that is minimised
        // counts as minimised.
        if (state & Qt::WindowMinimized)
            return TWindowState::wsMinimized;
        if (state & Qt::WindowMaximized)
            return TWindowState::wsMaximized;
        return TWindowState::wsNormal;
    }
    void SetWindowState(TWindowState state) override {
        switch (state) {
        case TWindowState::wsMinimized:
            FWindow->SetState(Qt::WindowMinimized);
            break;
        case TWindowState::wsMaximized:
            FWindow->SetState(Qt::WindowMaximized);
            break;
        default:
            FWindow->RestoreNormalBounds();
            break;
        }
    }
    void ShowNormal() override { FWindow->RestoreNormalBounds(); }

    std::string Caption() const override { return FromQt(FWindow->windowTitle()); }
    void SetCaption(const std::string& caption) override { FWindow->setWindowTitle(ToQt(caption)); }
    void SetFont(const TFont& font) override { FWindow->setFont(FontOf(font, false)); }
    void SetTabOrder(const std::vector<TControl*>& controls) override {
        // Links neighbours front to back: A, B, C gives A to B, then B to C. With fewer than two
        // controls nothing is linked.
        for (std::size_t i = 1; i < controls.size(); ++i)
            QWidget::setTabOrder(WidgetOf(controls[i - 1]->Peer()), WidgetOf(controls[i]->Peer()));
    }
    std::vector<TRect> WorkAreas() const override {
        std::vector<TRect> areas;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            areas.push_back({area.left(), area.top(), area.width(), area.height()});
        }
        return areas;
    }

    bool Visible() const override { return FWindow->isVisible(); }
    void Show() override { FWindow->show(); }
    void Hide() override { FWindow->hide(); }
    void RunModal() override {
        QEventLoop loop;
        // The loop lives on this stack frame; the QPointer clears itself when it is destroyed, so
        // a later EndModal finds null and does nothing.
        FWindow->FModalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
    }
    void EndModal() override {
        if (FWindow->FModalLoop)
            FWindow->FModalLoop->exit();
    }
    // Gives nullptr when no child has the focus or the one that has it is not registered.
    TControl* FocusedControl() const override { return FWindow->ControlOf(FWindow->focusWidget()); }

private:
    QPointer<TFormWindow> FWindow;
};

} // namespace

TFormWindow& WindowOf(TFormPeer& peer) {
    // The cast is unchecked: the peer must be a TQtFormPeer, as CreateFormPeer makes them.
    return static_cast<TQtFormPeer&>(peer).Window();
}

} // namespace tavik::qt

namespace tavik::backend {

std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form) {
    return std::make_unique<qt::TQtFormPeer>(form);
}

} // namespace tavik::backend

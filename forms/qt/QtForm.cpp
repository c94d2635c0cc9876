// The form peer: a Qt dialog window that reports keys, closing, resizing and showing to its form.
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/qt/QtPeers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>

namespace tavik::qt {

TFormWindow::TFormWindow(TForm& form) : FForm(form) {
    setSizeGripEnabled(false);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
}

TControl* TFormWindow::ControlOf(QWidget* widget) const {
    const auto found = FControls.find(widget);
    return found == FControls.end() ? nullptr : found->second;
}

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

void TFormWindow::done(int) {
    FForm.CloseRequested();
}

void TFormWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FForm.Resized();
}

void TFormWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!FShownOnce) {
        // Now that the frame is known, an outer size set earlier leaves the frame room.
        FShownOnce = true;
        const int width = FPendingWidth, height = FPendingHeight;
        FPendingWidth = FPendingHeight = -1;
        if (width >= 0)
            FForm.SetWidth(width);
        if (height >= 0)
            FForm.SetHeight(height);
    }
    FForm.Shown();
}

namespace {

class TQtFormPeer : public TFormPeer {
public:
    explicit TQtFormPeer(TForm& form) : FWindow(new TFormWindow(form)) {}
    ~TQtFormPeer() override { delete FWindow.data(); }

    TFormWindow& Window() const { return *FWindow; }

    int Left() const override { return FWindow->frameGeometry().left(); }
    int Top() const override { return FWindow->frameGeometry().top(); }
    int Width() const override {
        return FWindow->FPendingWidth >= 0 ? FWindow->FPendingWidth : FWindow->frameGeometry().width();
    }
    int Height() const override {
        return FWindow->FPendingHeight >= 0 ? FWindow->FPendingHeight : FWindow->frameGeometry().height();
    }
    void SetLeft(int value) override { FWindow->move(value, Top()); }
    void SetTop(int value) override { FWindow->move(Left(), value); }
    void SetWidth(int value) override {
        if (!FWindow->FShownOnce) {
            if (value == Width())
                return;
            FWindow->FPendingWidth = value;
            FWindow->resize(value, FWindow->height());
            return;
        }
        FWindow->resize(value - (FWindow->frameGeometry().width() - FWindow->width()), FWindow->height());
    }
    void SetHeight(int value) override {
        if (!FWindow->FShownOnce) {
            if (value == Height())
                return;
            FWindow->FPendingHeight = value;
            FWindow->resize(FWindow->width(), value);
            return;
        }
        FWindow->resize(FWindow->width(), value - (FWindow->frameGeometry().height() - FWindow->height()));
    }
    int ClientWidth() const override { return FWindow->width(); }
    int ClientHeight() const override { return FWindow->height(); }
    void SetClientSize(int width, int height) override { FWindow->resize(width, height); }

    TWindowState WindowState() const override {
        const Qt::WindowStates state = FWindow->windowState();
        if (state & Qt::WindowMinimized)
            return TWindowState::wsMinimized;
        if (state & Qt::WindowMaximized)
            return TWindowState::wsMaximized;
        return TWindowState::wsNormal;
    }
    void SetWindowState(TWindowState state) override {
        switch (state) {
        case TWindowState::wsMinimized:
            FWindow->setWindowState(Qt::WindowMinimized);
            break;
        case TWindowState::wsMaximized:
            FWindow->setWindowState(Qt::WindowMaximized);
            break;
        default: {
            // Leaving a state while hidden would take the maximised bounds for the normal ones.
            const QRect normal = FWindow->normalGeometry();
            const bool wasMaximized = (FWindow->windowState() & Qt::WindowMaximized) != 0;
            FWindow->setWindowState(Qt::WindowNoState);
            if (wasMaximized && normal.isValid())
                FWindow->setGeometry(normal);
            break;
        }
        }
    }
    void ShowNormal() override {
        // The normal bounds come back with the normal state; the geometry accessors then read them.
        const QRect normal = FWindow->normalGeometry();
        FWindow->setWindowState(Qt::WindowNoState);
        if (normal.isValid())
            FWindow->setGeometry(normal);
    }

    std::string Caption() const override { return FromQt(FWindow->windowTitle()); }
    void SetCaption(const std::string& caption) override { FWindow->setWindowTitle(ToQt(caption)); }
    void SetFont(const TFont& font) override { FWindow->setFont(FontOf(font, false)); }
    void SetTabOrder(const std::vector<TControl*>& controls) override {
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
        FWindow->FModalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
    }
    void EndModal() override {
        if (FWindow->FModalLoop)
            FWindow->FModalLoop->exit();
    }
    TControl* FocusedControl() const override { return FWindow->ControlOf(FWindow->focusWidget()); }

private:
    QPointer<TFormWindow> FWindow;
};

} // namespace

TFormWindow& WindowOf(TFormPeer& peer) {
    return static_cast<TQtFormPeer&>(peer).Window();
}

} // namespace tavik::qt

namespace tavik::backend {

std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form) {
    return std::make_unique<qt::TQtFormPeer>(form);
}

} // namespace tavik::backend

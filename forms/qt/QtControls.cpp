// Control peers: Qt widgets that show what their neutral control holds and report clicks.
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/qt/QtPeers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <chrono>
#include <vector>

namespace tavik::qt {
namespace {

// Transfers block the event loop, so a control that changes must be painted by hand to follow them;
// but only 20 times a second, which follows a transfer smoothly enough: every paint also lays out the
// memo's new lines, and with thousands of small files more paints would cost more than the transfers.
// A change marks the control (update()); PaintDue() says when the marks of the whole window are to be
// painted together. What is marked after the last paint is painted by the event loop once the
// transfer is over, or with a later change.
bool PaintDue() {
    using Clock = std::chrono::steady_clock;
    constexpr auto Interval = std::chrono::milliseconds(50);
    static Clock::time_point last;
    const Clock::time_point now = Clock::now();
    if (now - last < Interval)
        return false;
    last = now;
    return true;
}

// A control that keeps changes back until its window is painted.
class TPaintWaiter {
public:
    virtual void BeforePaint() = 0;

    static std::vector<TPaintWaiter*>& All() {
        static std::vector<TPaintWaiter*> waiters;
        return waiters;
    }

protected:
    TPaintWaiter() { All().push_back(this); }
    ~TPaintWaiter() { std::erase(All(), this); }
};

void PaintMarked(QWidget& widget) {
    for (TPaintWaiter* waiter : TPaintWaiter::All())
        waiter->BeforePaint();
    QCoreApplication::sendPostedEvents(widget.window(), QEvent::UpdateRequest);
}

void PaintIfDue(QWidget& widget) {
    if (widget.isVisible() && PaintDue())
        PaintMarked(widget);
}

// The common part: a widget owned by the peer, registered with its form window.
template <typename TWidget, typename TBase> class TWidgetPeer : public TBase, public TWidgetHolder {
public:
    TWidgetPeer(TControl& control, TFormPeer& parent)
        : FForm(WindowOf(parent)), FWidget(new TWidget(&FForm)) {
        FWidget->setObjectName(ToQt(control.Name()));
        FForm.Register(FWidget, control);
    }
    ~TWidgetPeer() override {
        if (FWidget) {
            FForm.Unregister(FWidget);
            delete FWidget.data();
        }
    }
    QWidget* Widget() const override { return FWidget; }
    TWidget& W() const { return *FWidget; }

    TRect Bounds() const override {
        const QRect r = FWidget->geometry();
        return {r.left(), r.top(), r.width(), r.height()};
    }
    void SetBounds(const TRect& b) override { FWidget->setGeometry(b.Left, b.Top, b.Width, b.Height); }
    bool Enabled() const override { return FWidget->isEnabled(); }
    void SetEnabled(bool value) override { FWidget->setEnabled(value); }
    bool Focused() const override { return FWidget->hasFocus(); }
    void SetFocus() override { FWidget->setFocus(); }

protected:
    TFormWindow& FForm;
    QPointer<TWidget> FWidget;
};

class TQtButtonPeer : public TWidgetPeer<QPushButton, TControlPeer> {
public:
    TQtButtonPeer(TButton& button, TFormPeer& parent) : TWidgetPeer(button, parent) {
        W().setAutoDefault(false);
        QObject::connect(&W(), &QPushButton::clicked, &W(),
                         [&button] { button.Form().RunHandler([&button] { button.Click(); }); });
    }
    std::string Caption() const override { return FromQt(W().text()); }
    void SetCaption(const std::string& caption) override { W().setText(ToQt(caption)); }
};

class TQtCheckBoxPeer : public TWidgetPeer<QCheckBox, TCheckBoxPeer> {
public:
    using TWidgetPeer::TWidgetPeer;
    std::string Caption() const override { return FromQt(W().text()); }
    void SetCaption(const std::string& caption) override { W().setText(ToQt(caption)); }
    bool Checked() const override { return W().isChecked(); }
    void SetChecked(bool value) override { W().setChecked(value); }
};

class TQtMemoPeer : public TWidgetPeer<QPlainTextEdit, TMemoPeer>, public TPaintWaiter {
public:
    TQtMemoPeer(TMemo& memo, TFormPeer& parent) : TWidgetPeer(memo, parent) {
        W().setReadOnly(true);
        // Nothing is ever undone in a read-only memo; the history would keep every line a second time.
        W().document()->setUndoRedoEnabled(false);
        W().setLineWrapMode(QPlainTextEdit::NoWrap);
        W().setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        W().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        W().setFocusPolicy(Qt::ClickFocus);
        QPalette palette = W().palette();
        palette.setColor(QPalette::Base, FForm.palette().color(QPalette::Button));
        W().setPalette(palette);
    }
    void SetText(const std::string& text) override {
        FLines.clear();
        FWaiting = FScrollWaiting = false;
        // The memo shows lines; the text's final line end is not an extra empty line.
        QString shown = ToQt(text);
        shown.replace("\r\n", "\n");
        if (shown.endsWith('\n'))
            shown.chop(1);
        W().setPlainText(shown);
    }
    // Lines wait until the memo is painted, and go in together: laying out each line as it comes
    // would cost more than the transfer it reports.
    void AppendLine(const std::string& line) override {
        if (FWaiting)
            FLines += '\n';
        FLines += ToQt(line);
        FWaiting = true;
        ShowLater();
    }
    void ScrollToEnd() override {
        FScrollWaiting = true;
        ShowLater();
        PaintIfDue(W());
    }
    void SetRedraw(bool value) override { W().setUpdatesEnabled(value); }
    void SetFont(const TFont& font) override { W().setFont(FontOf(font, true)); }

private:
    void BeforePaint() override { ShowWaiting(); }
    void ShowWaiting() {
        if (FWaiting)
            W().appendPlainText(FLines);
        FLines.clear();
        FWaiting = false;
        if (FScrollWaiting) {
            W().moveCursor(QTextCursor::End);
            W().ensureCursorVisible();
        }
        FScrollWaiting = false;
    }
    // Once the event loop runs again.
    void ShowLater() {
        if (!FLaterPending)
            QTimer::singleShot(0, &W(), [this] {
                FLaterPending = false;
                ShowWaiting();
            });
        FLaterPending = true;
    }

    QString FLines;
    bool FWaiting = false;
    bool FScrollWaiting = false;
    bool FLaterPending = false;
};

class TQtProgressBarPeer : public TWidgetPeer<QProgressBar, TProgressBarPeer> {
public:
    TQtProgressBarPeer(TProgressBar& bar, TFormPeer& parent) : TWidgetPeer(bar, parent) {
        // A fixed display range: Qt shows 0..0 as "busy", which our bars never mean.
        W().setRange(0, DisplayRange);
        W().setTextVisible(false);
    }
    void ShowProgress(int32_t position, int32_t max) override {
        const int permille =
            max == 0 ? 0 : static_cast<int>(static_cast<int64_t>(position) * DisplayRange / max);
        if (permille == FShownPermille)
            return;
        FShownPermille = permille;
        // QProgressBar paints at once on a visible change; the paint is left to PaintIfDue instead.
        W().setUpdatesEnabled(false);
        W().setValue(permille);
        W().setUpdatesEnabled(true);
        PaintIfDue(W());
    }

private:
    static constexpr int DisplayRange = 1000;
    int FShownPermille = -1;
};

class TQtTimerPeer : public TTimerPeer {
public:
    explicit TQtTimerPeer(TTimer& timer) {
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [&timer] { timer.Tick(); });
    }
    void Start(int intervalMilliseconds) override { FTimer.start(intervalMilliseconds); }
    void Stop() override { FTimer.stop(); }

private:
    QTimer FTimer;
};

} // namespace

QWidget* WidgetOf(TControlPeer& peer) {
    return dynamic_cast<TWidgetHolder&>(peer).Widget();
}

} // namespace tavik::qt

namespace tavik::backend {

std::unique_ptr<TControlPeer> CreateButtonPeer(TButton& button, TFormPeer& parent) {
    return std::make_unique<qt::TQtButtonPeer>(button, parent);
}
std::unique_ptr<TCheckBoxPeer> CreateCheckBoxPeer(TCheckBox& checkBox, TFormPeer& parent) {
    return std::make_unique<qt::TQtCheckBoxPeer>(checkBox, parent);
}
std::unique_ptr<TMemoPeer> CreateMemoPeer(TMemo& memo, TFormPeer& parent) {
    return std::make_unique<qt::TQtMemoPeer>(memo, parent);
}
std::unique_ptr<TProgressBarPeer> CreateProgressBarPeer(TProgressBar& bar, TFormPeer& parent) {
    return std::make_unique<qt::TQtProgressBarPeer>(bar, parent);
}
std::unique_ptr<TTimerPeer> CreateTimerPeer(TTimer& timer) {
    return std::make_unique<qt::TQtTimerPeer>(timer);
}

} // namespace tavik::backend

// The Qt backend's peers, shared by its source files (and nothing outside forms/qt/).
#pragma once

#include "forms/Peers.h"

#include <QDialog>
#include <QPointer>

#include <map>

class QEventLoop;

namespace tavik::qt {

// Bytes in the program's code page (UTF-8 here) to Qt's text and back.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
QFont FontOf(const TFont& font, bool fixedPitch);

class TFormWindow : public QDialog {
public:
    explicit TFormWindow(TForm& form);
    TForm& Form() const { return FForm; }
    // Control windows report here so the focus can be mapped back to their neutral control.
    void Register(QWidget* widget, TControl& control) { FControls[widget] = &control; }
    void Unregister(QWidget* widget) { FControls.erase(widget); }
    TControl* ControlOf(QWidget* widget) const;

    // The normal (neither minimised nor maximised) bounds of the window with its frame. A window
    // manager frames a window some time after it is shown, and may move or resize it on the way
    // (iconify animations, maximising); the bounds set or last chosen in the normal state are what
    // the form reads, so what it stores is what it was given, run after run.
    QPoint NormalPosition() const { return FNormalPosition; }
    QSize NormalSize() const { return FNormalSize; }
    void SetNormalPosition(const QPoint& position);
    void SetNormalSize(const QSize& outer);
    void SetClientSize(const QSize& client);
    void RestoreNormalBounds();
    // A hidden window keeps the state it had; the window system withdraws a minimised one as normal.
    Qt::WindowStates State() const { return isVisible() ? windowState() : FState; }
    void SetState(Qt::WindowStates state);
    QPointer<QEventLoop> FModalLoop;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    bool IsFramedNormally() const;
    QSize FrameNow() const { return frameGeometry().size() - size(); }
    void KeepOuterSize(const QSize& outer);
    void FollowFrame();

    Qt::WindowStates FState = Qt::WindowNoState;
    QPoint FNormalPosition;
    QSize FNormalSize;
    // Frame width and height as they were when the size was set; until the frame is known it counts
    // as none, and once it comes an outer size that was set is kept by shrinking the client.
    QSize FFrameExtra{0, 0};
    QSize FRequestedClient{-1, -1};
    bool FKeepOuterSize = false;
    TForm& FForm;
    std::map<QWidget*, TControl*> FControls;
};

// What every control peer of this backend can tell: its widget.
class TWidgetHolder {
public:
    virtual ~TWidgetHolder() = default;
    virtual QWidget* Widget() const = 0;
};

TFormWindow& WindowOf(TFormPeer& peer);
QWidget* WidgetOf(TControlPeer& peer);

} // namespace tavik::qt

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

    // Outer sizes set before the first show, when the window frame is not known yet.
    int FPendingWidth = -1;
    int FPendingHeight = -1;
    bool FShownOnce = false;
    QPointer<QEventLoop> FModalLoop;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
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

/*
 * Drives forms from tests through their real Qt widgets: keys and clicks are delivered
 * synchronously, so their handlers have run on return, while Wait lets timers and posted events
 * run.
 */
#include "forms/Testing.h"

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/qt/QtPeers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>

namespace tavik::testing {

void EnsureApplication() {
    backend::StartApplication();
}

void SendKey(TControl& target, int key) {
    // A key not listed below is passed on with its number unchanged.
    int qtKey = key;
    switch (key) {
    case vkReturn:
        qtKey = Qt::Key_Return;
        break;
    case vkEscape:
        qtKey = Qt::Key_Escape;
        break;
    case vkTab:
        qtKey = Qt::Key_Tab;
        break;
    case vkSpace:
        qtKey = Qt::Key_Space;
        break;
    }
    QWidget* widget = qt::WidgetOf(target.Peer());
    widget->setFocus();
    // Delivered like a real key: to the focused widget first, passed up to the form when it ignores it.
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The release matters too: a push button reacts to Space only when the key comes up.
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void Click(TButton& button) {
    static_cast<QPushButton*>(qt::WidgetOf(button.Peer()))->click();
}

void Wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // Runs events in slices of about 10 ms; with 0 it returns without processing any.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool SaveImage(TForm& form, const std::string& path) {
    return qt::WindowOf(form.Peer()).grab().save(qt::ToQt(path));
}

} // namespace tavik::testing

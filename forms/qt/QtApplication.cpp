// The application, its message loop and the message boxes, on Qt.
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/qt/QtPeers.h"
#include "platform/Files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace tavik::qt {
namespace {

// The application's window icon: a down arrow into a tray.
QIcon MainIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(32, 96, 176));
    painter.setPen(Qt::NoPen);
    painter.drawRect(12, 3, 8, 13);
    painter.drawPolygon(QPolygon({QPoint(6, 15), QPoint(26, 15), QPoint(16, 25)}));
    painter.setBrush(QColor(64, 64, 64));
    painter.drawRect(4, 27, 24, 3);
    return QIcon(pixmap);
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::Information;
    }
}

struct TButtonMapping {
    int Flag;
    QMessageBox::StandardButton Button;
    int Result;
};

const TButtonMapping ButtonMappings[] = {
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
};

// A box closed without a choice (its close box, Escape) answers mrCancel, whatever its buttons: Qt
// would otherwise take the close for a press of a "reject" button such as Abort.
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool ClosedWithoutChoice = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && !(standardButtons() == QMessageBox::Ok)) {
            CloseWithoutChoice();
            return;
        }
        if (event->matches(QKeySequence::Copy)) {
            CopyText();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        CloseWithoutChoice();
    }

private:
    // Ctrl+C copies the box as the Windows box does (Qt does so on Windows only): title, text and
    // buttons between rules, so a user can paste an error with the file it names.
    void CopyText() const {
        const QString rule = QStringLiteral("---------------------------\n");
        QString names;
        for (QAbstractButton* button : buttons())
            names += button->text().remove(QLatin1Char('&')) + QStringLiteral("   ");
        QGuiApplication::clipboard()->setText(rule + windowTitle() + QLatin1Char('\n') + rule + text() +
                                              QLatin1Char('\n') + rule + names + QLatin1Char('\n') + rule);
    }
    void CloseWithoutChoice() {
        ClosedWithoutChoice = true;
        QDialog::done(QDialog::Rejected);
    }
};

int ShowQtMessageBox(const TMessageRequest& request) {
    TMessageBox box(IconOf(request.Type), ToQt(request.Title), ToQt(request.Text));
    QMessageBox::StandardButtons buttons;
    for (const TButtonMapping& mapping : ButtonMappings)
        if (request.Buttons & mapping.Flag)
            buttons |= mapping.Button;
    box.setStandardButtons(buttons);
    box.exec();
    if (box.ClosedWithoutChoice)
        return mrCancel;
    QAbstractButton* clicked = box.clickedButton();
    for (const TButtonMapping& mapping : ButtonMappings)
        if (clicked != nullptr && box.standardButton(clicked) == mapping.Button)
            return mapping.Result;
    return mrCancel;
}

// While the toolkit starts, its fatal message (no display to open) goes to the start-failure handler,
// which ends the program with a message and its own exit code rather than an abort.
class TFatalAtStart {
public:
    TFatalAtStart() { Previous() = qInstallMessageHandler(&Handle); }
    ~TFatalAtStart() { qInstallMessageHandler(Previous()); }
    TFatalAtStart(const TFatalAtStart&) = delete;
    TFatalAtStart& operator=(const TFatalAtStart&) = delete;

private:
    static QtMessageHandler& Previous() {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (Previous() != nullptr && type != QtFatalMsg)
            Previous()(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        // Qt's words (above) list its plug-ins; the user is told what it means.
        if (type == QtFatalMsg && StartFailureHandler())
            StartFailureHandler()("Error creating window: no display could be opened");
    }
};

} // namespace

} // namespace tavik::qt

namespace tavik::backend {

int ShowMessageBox(const TMessageRequest& request) {
    return qt::ShowQtMessageBox(request);
}

void StartApplication(bool headless) {
    if (QApplication::instance() != nullptr)
        return;
    // The program has no command-line options: the toolkit sees the program's name only, so options of
    // its own (-style, -reverse …) cannot change it. Without a window to show, it needs no display.
    static char name[] = "TavikPatch", platform[] = "-platform", offscreen[] = "offscreen";
    static char* screenArgv[] = {name, nullptr};
    static char* headlessArgv[] = {name, platform, offscreen, nullptr};
    static int argc = headless ? 3 : 1;
    const qt::TFatalAtStart fatalAtStart;
    // The players' Linux archive carries Qt's platform plugins beside its own libraries; a program
    // without that folder finds the system's, as before.
    QCoreApplication::addLibraryPath(QString::fromStdString(ExecutableDirectory() + "TavikPatch-libs"));
    new QApplication(argc, headless ? headlessArgv : screenArgv);
    QApplication::setWindowIcon(qt::MainIcon());
    QApplication::setQuitOnLastWindowClosed(false);
}

bool ApplicationStarted() {
    return QApplication::instance() != nullptr;
}

bool WindowsReachSomeone() {
    const auto drawsNowhere = [](const QString& platform) {
        return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    };
    if (QGuiApplication::instance() != nullptr)
        return !drawsNowhere(QGuiApplication::platformName());
    // Before the start, as Qt would choose: the first platform asked for, its options cut off.
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0);
    const QString platform = asked.section(QLatin1Char(':'), 0, 0);
    if (drawsNowhere(platform))
        return false;
    // A frame buffer or a remote screen needs no display server.
    if (!platform.isEmpty() && platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void RunMessageLoop() {
    QApplication::exec();
}

void PostQuit() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void PostCall(std::function<void()> call) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace tavik::backend

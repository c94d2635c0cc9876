// TavikPatch: brings the package in this executable's directory up to date from its publisher.
#include "app/InstallerStub.h"

#include "forms/qt/FormsForm.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <memory>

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

// Forms the application still owns at its end are destroyed, so they store their settings too.
void DestroyRemainingForms() {
    QList<QPointer<tavik::TForm>> forms;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<tavik::TForm*>(widget))
            forms.append(form);
    for (const QPointer<tavik::TForm>& form : forms)
        delete form.data();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(MainIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    auto stub = std::make_unique<tavik::TfrmInstallerStub>(TAVIKPATCH_MANIFEST_URL);
    const int exitCode = QApplication::exec();
    const bool succeeded = stub->Succeeded();
    stub.reset();
    DestroyRemainingForms();
    return exitCode != 0 ? exitCode : (succeeded ? 0 : 1);
}

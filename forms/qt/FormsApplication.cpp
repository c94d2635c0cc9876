/*
 * Ends the application through a queued quit request, or hands the request to a handler set by a
 * test.
 */
#include "forms/qt/FormsApplication.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tavik {
namespace {

std::function<void()>& TestHandler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

void Terminate() {
    if (TestHandler()) {
        TestHandler()();
        return;
    }
    // Without an application object the request is silently dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void SetTerminateHandlerForTesting(std::function<void()> handler) {
    TestHandler() = std::move(handler);
}

} // namespace tavik

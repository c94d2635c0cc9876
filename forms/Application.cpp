/*
 * Ties the life of the program to the toolkit backend: the constructor starts it, Run enters its
 * loop, and the destructor deletes the remaining forms. The start-failure and test handlers live
 * in function-local statics, created on first use, so they can be set before a TApplication
 * exists.
 */
#include "forms/Application.h"

#include "forms/Form.h"
#include "forms/Peers.h"

namespace tavik {
namespace {

std::function<void()>& TestHandler() {
    static std::function<void()> handler;
    return handler;
}

std::function<void(const std::string&)>& FailureHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

} // namespace

TApplication::TApplication(TDisplay display) {
    backend::StartApplication(display == TDisplay::None);
}

TApplication::~TApplication() {
    // Destroying one form may destroy others it owns; take them one at a time from what is left.
    while (!Forms().empty()) {
        TForm* form = Forms().back();
        // Climbs to the outermost owning form, so owners go before what they own. With forms A and
        // B, B owned by A, the last is B, the climb reaches A, and deleting A removes both from
        // the list.
        while (form->Owner() != nullptr && dynamic_cast<TForm*>(form->Owner()) != nullptr)
            form = static_cast<TForm*>(form->Owner());
        delete form;
    }
}

void TApplication::Run() {
    backend::RunMessageLoop();
}

void TApplication::ProcessMessages() {
    backend::ProcessMessages();
}

void SetStartFailureHandler(std::function<void(const std::string& message)> handler) {
    FailureHandler() = std::move(handler);
}

const std::function<void(const std::string& message)>& StartFailureHandler() {
    return FailureHandler();
}

bool ToolkitStarted() {
    return backend::ApplicationStarted();
}

bool BoxesCanBeAnswered() {
    return backend::WindowsReachSomeone();
}

void Terminate() {
    if (TestHandler()) {
        TestHandler()();
        return;
    }
    backend::PostQuit();
}

void SetTerminateHandlerForTesting(std::function<void()> handler) {
    TestHandler() = std::move(handler);
}

} // namespace tavik

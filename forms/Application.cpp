#include "forms/Application.h"

#include "forms/Form.h"
#include "forms/Peers.h"

namespace tavik {
namespace {

std::function<void()>& TestHandler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

TApplication::TApplication() {
    backend::StartApplication();
}

TApplication::~TApplication() {
    // Destroying one form may destroy others it owns; take them one at a time from what is left.
    while (!Forms().empty()) {
        TForm* form = Forms().back();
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

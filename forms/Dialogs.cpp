/*
 * Sends message boxes through one point, ShowBox, which asks the test handler first, then the
 * route, and only then the backend. The first handler set gives the answer, and the later ones are
 * not called.
 */
#include "forms/Dialogs.h"

#include "forms/Peers.h"
#include "platform/Files.h"
#include "platform/TextCase.h"

namespace tavik {
namespace {

std::function<int(const TMessageRequest&)>& TestHandler() {
    static std::function<int(const TMessageRequest&)> handler;
    return handler;
}

std::function<int(const TMessageRequest&)>& Route() {
    static std::function<int(const TMessageRequest&)> handler;
    return handler;
}

int ShowBox(const TMessageRequest& request) {
    if (TestHandler())
        return TestHandler()(request);
    if (Route())
        return Route()(request);
    return backend::ShowMessageBox(request);
}

} // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, int buttons) {
    return ShowBox({text, ApplicationTitle(), type, buttons});
}

std::string ErrorBoxText(const std::string& message) {
    // "Disk full" gains a full stop; "Disk full." and "Done!" stay, as "!" sorts before ".";
    // "Retry?" becomes "Retry?.". The unsigned cast makes bytes from 128 up count as after "."
    // too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void ShowException(const std::string& message) {
    ShowBox({ErrorBoxText(message), ApplicationTitle(), TMsgDlgType::mtError, mbOK});
}

std::string ApplicationTitle() {
    const std::string name = ExecutableFileName();
    // Without a dot, find returns npos and substr keeps the whole name.
    return LowerCaseAfterFirst(name.substr(0, name.find('.')));
}

void RouteMessageBoxes(std::function<int(const TMessageRequest&)> handler) {
    Route() = std::move(handler);
}

void SetMessageDlgHandlerForTesting(std::function<int(const TMessageRequest&)> handler) {
    TestHandler() = std::move(handler);
}

} // namespace tavik

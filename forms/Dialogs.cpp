#include "forms/Dialogs.h"

#include "forms/Peers.h"
#include "platform/Files.h"

namespace tavik {
namespace {

std::function<int(const TMessageRequest&)>& TestHandler() {
    static std::function<int(const TMessageRequest&)> handler;
    return handler;
}

int ShowBox(const TMessageRequest& request) {
    if (TestHandler())
        return TestHandler()(request);
    return backend::ShowMessageBox(request);
}

} // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, int buttons) {
    return ShowBox({text, ApplicationTitle(), type, buttons});
}

std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void ShowException(const std::string& message) {
    ShowBox({ErrorBoxText(message), ApplicationTitle(), TMsgDlgType::mtError, mbOK});
}

std::string ApplicationTitle() {
    std::string title = ExecutableFileName();
    title = title.substr(0, title.find('.'));
    for (std::size_t i = 1; i < title.size(); ++i)
        if (title[i] >= 'A' && title[i] <= 'Z')
            title[i] = static_cast<char>(title[i] - 'A' + 'a');
    return title;
}

void SetMessageDlgHandlerForTesting(std::function<int(const TMessageRequest&)> handler) {
    TestHandler() = std::move(handler);
}

} // namespace tavik

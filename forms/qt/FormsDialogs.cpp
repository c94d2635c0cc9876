/*
 * Shows message boxes and returns the answer as a modal result. MessageDlg and ShowException both
 * build a request and pass it to ShowBox, which gives it to the test handler if one is set and
 * otherwise runs a QMessageBox.
 */
#include "forms/qt/FormsDialogs.h"

#include "platform/Files.h"

#include <QMessageBox>
#include <QString>

#include <cctype>

namespace tavik {
namespace {

std::function<int(const TMessageRequest&)>& TestHandler() {
    static std::function<int(const TMessageRequest&)> handler;
    return handler;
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

// Read in both directions: request flags select the buttons to show, and the button chosen selects
// the result to return.
const TButtonMapping ButtonMappings[] = {
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
};

int ShowBox(const TMessageRequest& request) {
    if (TestHandler())
        return TestHandler()(request);
    QMessageBox box(IconOf(request.Type), QString::fromUtf8(request.Title), QString::fromUtf8(request.Text));
    QMessageBox::StandardButtons buttons;
    for (const TButtonMapping& mapping : ButtonMappings)
        if (request.Buttons & mapping.Flag)
            buttons |= mapping.Button;
    box.setStandardButtons(buttons);
    // Blocks in a nested event loop, so timers and other events still run while the box is open.
    const int chosen = box.exec();
    for (const TButtonMapping& mapping : ButtonMappings)
        if (chosen == mapping.Button)
            return mapping.Result;
    return mrCancel; // the box was closed without a button
}

} // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, int buttons) {
    return ShowBox({text, ApplicationTitle(), type, buttons});
}

std::string ErrorBoxText(const std::string& message) {
    // Adds a full stop when the last byte sorts above '.': "failed" becomes "failed.", while an
    // ending in '.', '!' or ')' stays. The unsigned cast makes the bytes of non-ASCII UTF-8
    // letters count as above too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void ShowException(const std::string& message) {
    ShowBox({ErrorBoxText(message), ApplicationTitle(), TMsgDlgType::mtError, mbOK});
}

std::string ApplicationTitle() {
    std::string title = ExecutableFileName();
    // Cuts at the first dot, so "MyTool.v2.exe" gives "MyTool", then "Mytool" after the loop,
    // which leaves the first character alone. A name without a dot is kept whole.
    title = title.substr(0, title.find('.'));
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

void SetMessageDlgHandlerForTesting(std::function<int(const TMessageRequest&)> handler) {
    TestHandler() = std::move(handler);
}

} // namespace tavik

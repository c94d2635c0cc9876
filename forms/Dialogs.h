// Message boxes, the default error box and the application title.
#pragma once

#include <functional>
#include <string>

namespace tavik {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgButton { mbOK = 1, mbCancel = 2, mbAbort = 4, mbRetry = 8, mbIgnore = 16, mbYes = 32, mbNo = 64 };

struct TMessageRequest {
    std::string Text;
    std::string Title;
    TMsgDlgType Type;
    int Buttons; // TMsgDlgButton flags
};

// Shows a modal message box and returns the modal result of the button chosen; a box closed without a
// choice (its close box, Escape) answers mrCancel.
int MessageDlg(const std::string& text, TMsgDlgType type, int buttons);

// The default error box for an exception that escaped a handler: message with "." appended when its last
// character sorts after ".", error icon, OK, titled with the application title.
void ShowException(const std::string& message);
std::string ErrorBoxText(const std::string& message);

// The executable's file name up to its first ".", every letter after the first in lower case.
std::string ApplicationTitle();

// While set, message boxes are not shown: the handler answers them (a run without a window reports
// them its own way). The test seam below comes first.
void RouteMessageBoxes(std::function<int(const TMessageRequest&)> handler);

// Test seam: while set, message boxes are not shown; the handler answers them instead.
void SetMessageDlgHandlerForTesting(std::function<int(const TMessageRequest&)> handler);

} // namespace tavik

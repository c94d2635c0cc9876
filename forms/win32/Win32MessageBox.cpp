// Message boxes: the system's own box where its buttons close the way the forms layer answers, our own
// small dialog otherwise (an Abort/Retry box closed without a choice must answer mrCancel, and the
// system's only box with those buttons has Ignore too and no close box).
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/win32/Win32Peers.h"

namespace tavik::win32 {
namespace {

struct TSystemBox {
    int Buttons;
    UINT Type;
};

// Each has a Cancel button that closing presses, or OK alone (closing an OK box answers OK).
const TSystemBox SystemBoxes[] = {
    {mbOK, MB_OK},
    {mbOK | mbCancel, MB_OKCANCEL},
    {mbRetry | mbCancel, MB_RETRYCANCEL},
    {mbYes | mbNo | mbCancel, MB_YESNOCANCEL},
};

UINT IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return MB_ICONWARNING;
    case TMsgDlgType::mtError:
        return MB_ICONERROR;
    case TMsgDlgType::mtConfirmation:
        return MB_ICONQUESTION;
    default:
        return MB_ICONINFORMATION;
    }
}

int ResultOf(int id) {
    switch (id) {
    case IDOK:
        return mrOk;
    case IDABORT:
        return mrAbort;
    case IDRETRY:
        return mrRetry;
    case IDIGNORE:
        return mrIgnore;
    case IDYES:
        return mrYes;
    case IDNO:
        return mrNo;
    default:
        return mrCancel;
    }
}

} // namespace
} // namespace tavik::win32

namespace tavik::backend {

int ShowMessageBox(const TMessageRequest& request) {
    // Modal to the window the user is working in, if any.
    HWND owner = GetActiveWindow();
    for (const win32::TSystemBox& box : win32::SystemBoxes)
        if (box.Buttons == request.Buttons) {
            const UINT type = box.Type | win32::IconOf(request.Type) | (owner == nullptr ? MB_TASKMODAL : 0);
            return win32::ResultOf(
                MessageBoxW(owner, WideText(request.Text).c_str(), WideText(request.Title).c_str(), type));
        }
    return win32::ResultOf(win32::ShowChoiceDialog(request, owner));
}

} // namespace tavik::backend

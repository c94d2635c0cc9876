// What only the native windows show: message boxes closed without a choice, the close box in a modal
// loop, other windows disabled meanwhile, and the EDIT, progress bar and BUTTON windows behind the
// controls.
#include "../TestForm.h"

#include "forms/Peers.h"

#include <windows.h>

#include <commctrl.h>

namespace tavik {
namespace {

// Text past 1023 characters is cut off. The zeroed buffer makes a failed read come back as an
// empty string.
std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// The visible top-level window of this thread with this class (nullptr: any) and caption (empty: any).
HWND FindThreadWindow(const char* className, const std::string& caption) {
    // Caption is held by reference, which is enough because the enumeration ends before this
    // function returns.
    struct TSearch {
        const char* ClassName;
        const std::string& Caption;
        HWND Found = nullptr;
    } search{className, caption};
    // The callback must be a plain function, so the lambda captures nothing and gets the search
    // through its LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<TSearch*>(data);
            char name[64] = {};
            GetClassNameA(window, name, sizeof(name));
            if (IsWindowVisible(window) &&
                (search.ClassName == nullptr || std::string(name) == search.ClassName) &&
                (search.Caption.empty() || WindowText(window) == search.Caption)) {
                search.Found = window;
                // FALSE stops the enumeration, so the first match wins when several windows fit.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

enum class TBoxAction { CloseBox, Escape, Press };

// ButtonId is read for Press alone; the other actions leave it 0.
struct TBoxCase {
    int Buttons;
    TBoxAction Action;
    int ButtonId;
    int Expected;
};

// What the timer does to the box once it is up.
const TBoxCase* CurrentBox = nullptr;
// Filled by ActOnBox and cleared before each case, so a caption left over from the previous box
// can't satisfy the check.
std::string BoxTitle;

// Runs from the message loop of the open box, since the test itself is blocked in ShowMessageBox.
// Until the box is visible it returns with the timer still running, and the next tick tries again.
void CALLBACK ActOnBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindThreadWindow("#32770", "");
    if (box == nullptr)
        return;
    // Stopped before acting, so one box gets one action. The id comes from the parameter because a
    // timer without a window gets its id from the system.
    KillTimer(nullptr, timer);
    BoxTitle = WindowText(box);
    switch (CurrentBox->Action) {
    case TBoxAction::CloseBox:
        // Posted rather than sent, so this callback returns before the box starts to close.
        PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case TBoxAction::Escape:
        // Goes to the focused window, where a typed key would arrive, and so passes through the
        // box's message loop.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        break;
    case TBoxAction::Press:
        PostMessageA(GetDlgItem(box, CurrentBox->ButtonId), BM_CLICK, 0, 0);
        break;
    }
}

TEST_F(FormsTest, MessageBoxClosedWithoutAChoiceAnswersCancel) {
    const TBoxCase cases[] = {
        // Our own box: the system's Abort/Retry box has Ignore too and no close box.
        {mbAbort | mbRetry, TBoxAction::CloseBox, 0, mrCancel},
        {mbAbort | mbRetry, TBoxAction::Escape, 0, mrCancel},
        {mbAbort | mbRetry, TBoxAction::Press, IDRETRY, mrRetry},
        {mbAbort | mbRetry, TBoxAction::Press, IDABORT, mrAbort},
        {mbYes | mbNo, TBoxAction::CloseBox, 0, mrCancel},
        // The system's box.
        {mbOK | mbCancel, TBoxAction::CloseBox, 0, mrCancel},
        {mbOK, TBoxAction::Press, IDOK, mrOk},
    };
    for (const TBoxCase& boxCase : cases) {
        CurrentBox = &boxCase;
        BoxTitle.clear();
        // Must be set before the box opens, because the next call doesn't return until the box has
        // been answered.
        SetTimer(nullptr, 0, 20, ActOnBox);
        const int answer = backend::ShowMessageBox(
            {"Unable to run patch program (2): x", "Tavikpatch", TMsgDlgType::mtError, boxCase.Buttons});
        EXPECT_EQ(answer, boxCase.Expected)
            << "buttons " << boxCase.Buttons << " action " << static_cast<int>(boxCase.Action);
        EXPECT_EQ(BoxTitle, "Tavikpatch");
    }
}

TEST_F(FormsTest, CloseBoxEndsTheModalLoopWithOtherWindowsDisabledMeanwhile) {
    TTestForm other;
    other.SetCaption("Other Form");
    other.Show();
    HWND otherWindow = FindThreadWindow(nullptr, "Other Form");
    ASSERT_NE(otherWindow, nullptr);
    // Starts as true so that the test fails if the timer handler never runs.
    bool otherEnabledMeanwhile = true;
    Form->tmrTick->OnTimer = [&](TObject*) {
        // Switched off first, so that a second tick can't post another close.
        Form->tmrTick->SetEnabled(false);
        otherEnabledMeanwhile = IsWindowEnabled(otherWindow) != FALSE;
        PostMessageA(FindThreadWindow(nullptr, "Forms Test"), WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    Form->tmrTick->SetEnabled(true);
    EXPECT_EQ(Form->ShowModal(), mrCancel);
    EXPECT_EQ(Form->CloseCount, 1);
    EXPECT_FALSE(Form->Visible());
    EXPECT_FALSE(otherEnabledMeanwhile);
    // Modal state must be undone by the time ShowModal returns, or the other form would stay dead
    // to input.
    EXPECT_TRUE(IsWindowEnabled(otherWindow));
}

class Win32ControlsTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        ShowForm();
        FormWindow = FindThreadWindow(nullptr, "Forms Test");
        ASSERT_NE(FormWindow, nullptr);
    }
    // Looks at direct children only and returns the first match; a null caption accepts any.
    HWND Child(const char* className, const char* caption = nullptr) const {
        return FindWindowExA(FormWindow, nullptr, className, caption);
    }
    HWND FormWindow = nullptr;
};

TEST_F(Win32ControlsTest, MemoShowsTheTranscriptWithoutAFinalEmptyLine) {
    HWND memo = Child("EDIT");
    ASSERT_NE(memo, nullptr);
    const auto style = static_cast<DWORD>(GetWindowLongA(memo, GWL_STYLE));
    EXPECT_EQ(style & (ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL),
              DWORD(ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL));
    Form->memLog->SetText("one\r\ntwo\r\n");
    EXPECT_EQ(WindowText(memo), "one\r\ntwo");
    Form->memLog->AppendLine("three");
    EXPECT_EQ(WindowText(memo), "one\r\ntwo\r\nthree");
    // The first line appended to an empty memo gets no line break before it.
    Form->memLog->SetText("");
    Form->memLog->AppendLine("first");
    EXPECT_EQ(WindowText(memo), "first");
    // Only the final empty line is hidden: one in the middle stays, hence two breaks between
    // "first" and "third".
    Form->memLog->AppendLine("");
    Form->memLog->AppendLine("third");
    EXPECT_EQ(WindowText(memo), "first\r\n\r\nthird");

    // The caret goes to the end, where the last line is in view.
    Form->memLog->SetText(std::string(200, 'x') + "\r\nend");
    Form->memLog->ScrollToEnd();
    DWORD start = 0, end = 0;
    SendMessageA(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Equal start and end mean a bare caret with nothing selected, here behind the last character.
    EXPECT_EQ(start, static_cast<DWORD>(GetWindowTextLengthA(memo)));
    EXPECT_EQ(end, start);
    // Two lines fit in the view, so going to the end must not scroll the first one away.
    EXPECT_EQ(SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    for (int line = 0; line < 15; ++line)
        Form->memLog->AppendLine("line " + std::to_string(line));
    Form->memLog->ScrollToEnd();
    // The memo now holds 17 lines, numbered 0 to 16, so a top line above 8 shows that the view
    // moved down.
    EXPECT_GT(SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 8);
}

TEST_F(Win32ControlsTest, ProgressBarShowsTheClampedPositionOnA32BitRange) {
    HWND bar = Child(PROGRESS_CLASSA);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(GetWindowLongA(bar, GWL_STYLE) & PBS_SMOOTH);
    struct TStep {
        int32_t Max, Position, ShownMax, ShownPosition;
    };
    // The second case clamps 900 to 250. The last needs the full 32-bit range, as 1 << 30 doesn't
    // fit the 16-bit limits of the older range message.
    const TStep steps[] = {
        {250, 100, 250, 100},
        {250, 900, 250, 250},
        {0, 5, 1, 0}, // an empty range shows an empty bar
        {1 << 30, (1 << 30) - 1, 1 << 30, (1 << 30) - 1},
    };
    for (const TStep& step : steps) {
        Form->barProgress->SetMax(step.Max);
        Form->barProgress->SetPosition(step.Position);
        // FALSE asks for the upper limit of the range.
        EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), step.ShownMax);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), step.ShownPosition);
    }
}

TEST_F(Win32ControlsTest, DefaultFrameFollowsTheFocus) {
    HWND scan = Child("BUTTON", "Scan"), update = Child("BUTTON", "Update"), close = Child("BUTTON", "Close");
    auto isDefault = [](HWND button) {
        // The button type is a number within the masked bits, not a flag: BS_AUTOCHECKBOX is 3 and
        // would pass a plain test for the bit of BS_DEFPUSHBUTTON, which is 1.
        return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    Form->btnClose->SetFocus();
    testing::Wait(20);
    EXPECT_TRUE(isDefault(close));
    EXPECT_FALSE(isDefault(scan));
    EXPECT_FALSE(isDefault(update));
    Form->chkOption->SetFocus();
    testing::Wait(20);
    // A check box can't carry the frame, so it returns to Scan and Update, which both show it
    // until a push button takes the focus.
    EXPECT_FALSE(isDefault(close));
    EXPECT_TRUE(isDefault(scan));
    EXPECT_TRUE(isDefault(update));
}

TEST_F(Win32ControlsTest, FontsAreTheDesignedHeightScaledForTheScreen) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    for (HWND control : {Child("BUTTON", "Scan"), Child("EDIT")}) {
        LOGFONTA font{};
        ASSERT_NE(
            GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof(font), &font),
            0);
        // A negative height means character height without internal leading. At 96 dpi this is
        // -11, at 192 dpi -22.
        EXPECT_EQ(font.lfHeight, MulDiv(-11, dpi, 96));
    }
    RECT client{};
    GetClientRect(FormWindow, &client);
    // A client area starts at 0, so right is its width: 307 at 96 dpi, 614 at 192.
    EXPECT_EQ(client.right, MulDiv(307, dpi, 96));
}

} // namespace
} // namespace tavik

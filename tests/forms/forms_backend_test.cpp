// The forms layer on the toolkit the build chose, driven as a user would: layout and anchors, dialog
// keys and tab order, clicks through the exception boundary, bar rules, timers in a modal loop,
// deferred release before the quit, window state and a screenshot.
#include "TestForm.h"

#include "forms/Application.h"
#include "forms/Peers.h"
#include "platform/Errors.h"

#include <fstream>
#include <iterator>
#include <ostream>

namespace tavik {

void PrintTo(const TRect& rect, std::ostream* out) {
    *out << "{" << rect.Left << ", " << rect.Top << ", " << rect.Width << " x " << rect.Height << "}";
}

namespace {

struct TPlacement {
    const char* Name;
    TRect Designed;
    TRect Grown; // in a client area 100 wider and 50 higher
};

const TPlacement Placements[] = {
    {"memLog", {8, 8, 293, 105}, {8, 8, 393, 155}},
    {"barProgress", {8, 168, 293, 17}, {8, 218, 393, 17}},
    {"btnUpdate", {96, 136, 75, 25}, {96, 186, 75, 25}},
    {"chkOption", {8, 117, 73, 17}, {8, 167, 73, 17}},
};

TEST_F(FormsTest, ControlsStandAtTheirDesignedBoundsAndFollowTheirAnchors) {
    ShowForm();
    EXPECT_EQ(Form->ClientWidth(), 307);
    EXPECT_EQ(Form->ClientHeight(), 218);
    for (const TPlacement& placement : Placements)
        EXPECT_EQ(Form->Find<TControl>(placement.Name)->BoundsRect(), placement.Designed) << placement.Name;

    Form->SetClientSize(407, 268);
    testing::Wait(20);
    EXPECT_EQ(Form->ClientWidth(), 407);
    EXPECT_EQ(Form->ClientHeight(), 268);
    for (const TPlacement& placement : Placements)
        EXPECT_EQ(Form->Find<TControl>(placement.Name)->BoundsRect(), placement.Grown) << placement.Name;

    Form->SetClientSize(307, 218);
    testing::Wait(20);
    for (const TPlacement& placement : Placements)
        EXPECT_EQ(Form->Find<TControl>(placement.Name)->BoundsRect(), placement.Designed) << placement.Name;
}

struct TKeyCase {
    const char* Focus;
    int Key;
    bool UpdateEnabled;
    std::vector<std::string> Pressed;
};

TEST_F(FormsTest, ReturnAndEscapeGoWhereTheDialogRulesSay) {
    const TKeyCase cases[] = {
        // On a check box, Return goes to the first enabled default button in creation order.
        {"chkOption", vkReturn, true, {"btnUpdate"}},
        {"chkOption", vkReturn, false, {"btnScan"}},
        // A focused button takes Return itself.
        {"btnScan", vkReturn, true, {"btnScan"}},
        // The memo keeps its Return.
        {"memLog", vkReturn, true, {}},
        // Escape presses the cancel button wherever the focus is.
        {"chkOption", vkEscape, true, {"btnClose"}},
        {"memLog", vkEscape, true, {"btnClose"}},
    };
    for (const TKeyCase& keyCase : cases) {
        Form = std::make_unique<TTestForm>();
        Form->btnClose->ModalResult = mrNone;
        Form->btnUpdate->SetEnabled(keyCase.UpdateEnabled);
        ShowForm();
        testing::SendKey(*Form->Find<TControl>(keyCase.Focus), keyCase.Key);
        EXPECT_EQ(Form->Pressed, keyCase.Pressed) << keyCase.Focus << " key " << keyCase.Key;
    }
}

TEST_F(FormsTest, TabWalksTheTabOrderPastDisabledControlsAndWraps) {
    Form->btnUpdate->SetEnabled(false);
    ShowForm();
    Form->chkOption->SetFocus();
    const std::vector<TControl*> expected = {Form->btnScan, Form->btnClose, Form->chkOption};
    for (TControl* next : expected) {
        TControl* focused = nullptr;
        for (TControl* control : std::vector<TControl*>{Form->chkOption, Form->btnScan, Form->btnClose})
            if (control->Focused())
                focused = control;
        ASSERT_NE(focused, nullptr);
        testing::SendKey(*focused, vkTab);
        EXPECT_TRUE(next->Focused()) << next->Name();
    }
    EXPECT_TRUE(Form->Pressed.empty());
}

TEST_F(FormsTest, AClickRunsInsideTheExceptionBoundary) {
    ShowForm();
    // Update presses Scan from code; Scan's error abandons both handlers and is shown once.
    Form->btnScan->OnClick = [this](TObject*) {
        Form->Pressed.push_back("btnScan");
        throw EUpdateError("Scan failed");
    };
    Form->btnUpdate->OnClick = [this](TObject*) {
        Form->btnScan->Click();
        Form->Pressed.push_back("after Scan");
    };
    testing::Click(*Form->btnUpdate);
    EXPECT_EQ(Form->Pressed, std::vector<std::string>{"btnScan"});
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "Scan failed.");
    EXPECT_EQ(Messages[0].Title, ApplicationTitle());
    EXPECT_EQ(Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Messages[0].Buttons, mbOK);
    EXPECT_TRUE(Form->Visible());

    // A disabled button takes no click.
    Form->btnUpdate->SetEnabled(false);
    testing::Click(*Form->btnUpdate);
    EXPECT_EQ(Form->Pressed, std::vector<std::string>{"btnScan"});

    // Something that is no std::exception is stopped there too, not thrown through the toolkit.
    Form->btnScan->OnClick = [](TObject*) { throw 42; };
    testing::Click(*Form->btnScan);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1].Text, "Unexpected error.");
    EXPECT_TRUE(Form->Visible());
}

TEST_F(FormsTest, ProgressBarKeepsItsPositionInsideItsRange) {
    ShowForm();
    TProgressBar& bar = *Form->barProgress;
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_THROW(bar.SetMax(-1), EInvalidOperation);
    EXPECT_EQ(bar.Max(), 100);
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetMax(40);
    EXPECT_EQ(bar.Position(), 40);
    bar.SetMax(0);
    bar.SetPosition(5);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetMax(1 << 30);
    bar.SetPosition((1 << 30) - 1);
    EXPECT_EQ(bar.Position(), (1 << 30) - 1);
}

TEST_F(FormsTest, TimerTicksInsideTheModalLoopAfterTheFirstShowAndEndsIt) {
    bool visibleAtFirstTick = false;
    Form->tmrTick->OnTimer = [&](TObject*) {
        if (++Form->Ticks == 1) {
            visibleAtFirstTick = Form->Visible();
            throw EUpdateError("Tick failed");
        }
        if (Form->Ticks == 3) {
            Form->tmrTick->SetEnabled(false);
            Form->btnClose->Click();
        }
    };
    Form->tmrTick->SetEnabled(true);
    EXPECT_EQ(Form->ShowModal(), mrOk);
    EXPECT_EQ(Form->Ticks, 3);
    EXPECT_EQ(Form->TicksWhenShown, 0);
    EXPECT_TRUE(visibleAtFirstTick);
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(Form->CloseCount, 1);
    // A failing tick is reported and the loop goes on.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "Tick failed.");
}

TEST_F(FormsTest, EscapeInsideTheModalLoopClosesTheForm) {
    Form->tmrTick->OnTimer = [this](TObject*) {
        Form->tmrTick->SetEnabled(false);
        testing::SendKey(*Form->chkOption, vkEscape);
    };
    Form->tmrTick->SetEnabled(true);
    EXPECT_EQ(Form->ShowModal(), mrOk);
    EXPECT_EQ(Form->Pressed, std::vector<std::string>{"btnClose"});
    EXPECT_EQ(Form->CloseCount, 1);
}

TEST_F(FormsTest, DeferredReleaseRunsBeforeTheQuitRequest) {
    bool destroyed = false;
    auto* form = Form.release();
    form->OnDestroy = [&destroyed](TObject*) { destroyed = true; };
    std::vector<int> calls;
    form->Release();
    backend::PostCall([&calls] { calls.push_back(1); });
    Terminate();
    backend::RunMessageLoop();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(calls, std::vector<int>{1});
    for (TForm* alive : Forms())
        EXPECT_NE(alive, form);
}

TEST_F(FormsTest, NormalBoundsComeBackFromTheMaximisedState) {
    // As the settings restore them: bounds, then the state, on a form not yet shown.
    Form->SetLeft(60);
    Form->SetTop(50);
    Form->SetWidth(420);
    Form->SetHeight(300);
    EXPECT_EQ(Form->Left(), 60);
    EXPECT_EQ(Form->Width(), 420);
    Form->SetWindowState(TWindowState::wsMaximized);
    ShowForm();
    EXPECT_EQ(Form->WindowState(), TWindowState::wsMaximized);
    EXPECT_GT(Form->ClientWidth(), 307);

    // As the settings store them: the hidden form is put back to normal and shown so.
    Form->Close();
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(Form->WindowState(), TWindowState::wsMaximized);
    Form->SetWindowState(TWindowState::wsNormal);
    Form->ShowNormal();
    testing::Wait(20);
    EXPECT_EQ(Form->WindowState(), TWindowState::wsNormal);
    EXPECT_EQ((TRect{Form->Left(), Form->Top(), Form->Width(), Form->Height()}), (TRect{60, 50, 420, 300}));
}

TEST_F(FormsTest, ScreenshotIsAPngOfTheWholeForm) {
    Form->memLog->SetText("Scanning...\r\nUpdate available: 3 files\r\n");
    Form->barProgress->SetPosition(40);
    ShowForm();
    const std::string path = "forms_backend_test.png";
    ASSERT_TRUE(testing::SaveImage(*Form, path));
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    auto bigEndian = [&bytes](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_GE(bigEndian(16), 307);
    EXPECT_GE(bigEndian(20), 218);
}

} // namespace
} // namespace tavik

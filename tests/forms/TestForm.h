// A small form with one control of each kind, and the fixture the forms tests share.
#pragma once

#include "forms/Controls.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavik {

// One control of each kind, laid out as the update dialog lays out its own.
class TTestForm : public TForm {
public:
    TTestForm() {
        SetName("frmTest");
        SetCaption("Forms Test");
        SetDesignedClientSize(307, 218);
        memLog = new TMemo(*this, "memLog");
        memLog->SetBounds({8, 8, 293, 105}, akLeft | akTop | akRight | akBottom);
        memLog->SetFont({"Courier New", -11});
        barProgress = new TProgressBar(*this, "barProgress");
        barProgress->SetBounds({8, 168, 293, 17}, akLeft | akRight | akBottom);
        btnUpdate = AddButton("btnUpdate", "Update", {96, 136, 75, 25});
        btnUpdate->Default = true;
        btnClose = AddButton("btnClose", "Close", {184, 136, 75, 25});
        btnClose->Cancel = true;
        btnClose->ModalResult = mrOk;
        chkOption = new TCheckBox(*this, "chkOption", "Option");
        chkOption->SetBounds({8, 117, 73, 17}, akLeft | akBottom);
        btnScan = AddButton("btnScan", "Scan", {8, 136, 75, 25});
        btnScan->Default = true;
        tmrTick = new TTimer(this, "tmrTick");
        tmrTick->Interval = 10;
        SetTabOrder({chkOption, btnScan, btnUpdate, btnClose});
        FinishLoading();
    }
    ~TTestForm() override { DoDestroy(); }
    std::string ClassName() const override { return "TfrmTest"; }

    TMemo* memLog;
    TProgressBar* barProgress;
    TButton* btnUpdate;
    TButton* btnClose;
    TCheckBox* chkOption;
    TButton* btnScan;
    TTimer* tmrTick;
    // The buttons whose handlers ran, in order.
    std::vector<std::string> Pressed;
    int CloseCount = 0;
    int TicksWhenShown = -1;
    int Ticks = 0;

protected:
    void FormClose() override { ++CloseCount; }
    void FirstShown() override { TicksWhenShown = Ticks; }

private:
    TButton* AddButton(const std::string& name, const std::string& caption, const TRect& bounds) {
        auto* button = new TButton(*this, name, caption);
        button->SetBounds(bounds, akLeft | akBottom);
        button->OnClick = [this, name](TObject*) { Pressed.push_back(name); };
        return button;
    }
};

class FormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::EnsureApplication(); }
    void SetUp() override {
        SetMessageDlgHandlerForTesting([this](const TMessageRequest& request) {
            Messages.push_back(request);
            return mrOk;
        });
        Form = std::make_unique<TTestForm>();
    }
    void TearDown() override {
        Form.reset();
        SetMessageDlgHandlerForTesting(nullptr);
    }
    // On screen, so the focus and the sizes work as they do for a user.
    void ShowForm() {
        Form->Show();
        testing::Wait(20);
    }

    std::unique_ptr<TTestForm> Form;
    std::vector<TMessageRequest> Messages;
};

} // namespace tavik

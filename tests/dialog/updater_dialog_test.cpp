// The dialog itself: layout, keys, progress arithmetic, the start timer, options and the error box.
#include "dialog/DialogFixture.h"

#include "app/InstallerStub.h"
#include "ini/RegistryIniFile.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>

namespace tavik::test {
namespace {

using ::testing::ElementsAre;

// Inside the tavik namespace a plain testing:: would find tavik::testing before GoogleTest's
// namespace, which is why the using line above starts with :: and the helpers here are named in
// full.
void Wait(int milliseconds) {
    tavik::testing::Wait(milliseconds);
}

void SendKey(TControl* target, int key) {
    tavik::testing::SendKey(*target, key);
}

// The result of Find is dereferenced at once, so the name must belong to a control that exists;
// the layout test checks for null itself before it looks at a rectangle.
TRect Bounds(TfrmUpdater& dialog, const char* name) {
    return dialog.Find<TControl>(name)->BoundsRect();
}

using TDialogLayout = TDialogTest;

TEST_F(TDialogLayout, ControlsStandWhereTheyWereDesigned) {
    TfrmUpdater& dialog = OpenDialog();
    EXPECT_EQ(dialog.Caption(), "Software Update");
    EXPECT_EQ(dialog.ClientWidth(), 307);
    EXPECT_EQ(dialog.ClientHeight(), 218);
    struct TPlace {
        const char* Name;
        TRect Rect;
    };
    // Rectangles read left, top, width, height: btnUpdate starts at 96 and is 75 wide, so it ends
    // at 171, 13 short of btnClose at 184.
    const TPlace places[] = {
        {"memUpdateText", {8, 8, 293, 105}},  {"barPrimary", {8, 168, 293, 17}},
        {"barSecondary", {8, 192, 293, 17}},  {"btnUpdate", {96, 136, 75, 25}},
        {"btnClose", {184, 136, 75, 25}},     {"chkAutoUpdate", {96, 117, 81, 17}},
        {"btnScan", {8, 136, 75, 25}},        {"chkAutoScan", {8, 117, 73, 17}},
        {"chkAutoClose", {184, 117, 97, 17}},
    };
    for (const TPlace& place : places) {
        auto* control = dialog.Find<TControl>(place.Name);
        // An ASSERT and not an EXPECT, because the next line would follow the null pointer.
        ASSERT_NE(control, nullptr) << place.Name;
        EXPECT_EQ(control->BoundsRect(), place.Rect) << place.Name;
    }
    EXPECT_FALSE(Button("btnUpdate")->Enabled());
    EXPECT_EQ(Button("btnScan")->Caption(), "Scan");
    EXPECT_EQ(Check("chkAutoClose")->Caption(), "Close on update");
    // The picture goes to the build directory, where a person can look at it; the test itself asks
    // only that saving works.
    EXPECT_TRUE(tavik::testing::SaveImage(dialog, TAVIK_BINARY_DIR "/dialog.png"));
}

TEST_F(TDialogLayout, AnchorsStretchTheMemoAndKeepButtonsAtTheBottom) {
    TfrmUpdater& dialog = OpenDialog();
    // The client area grows by 100 in both directions, from 307 by 218. The memo takes both gains
    // (293 to 393, 105 to 205), the bar widens and moves down, and the button just moves down from
    // 136 to 236.
    dialog.SetClientSize(407, 318);
    // Gives the layout time to follow the new size before the rectangles are read.
    Wait(20);
    EXPECT_EQ(Bounds(dialog, "memUpdateText"), (TRect{8, 8, 393, 205}));
    EXPECT_EQ(Bounds(dialog, "barPrimary"), (TRect{8, 268, 393, 17}));
    EXPECT_EQ(Bounds(dialog, "btnClose"), (TRect{184, 236, 75, 25}));
}

using TDialogKeys = TDialogTest;

TEST_F(TDialogKeys, EnterOnACheckBoxPressesUpdateWhenEnabledElseScan) {
    // A manifest without groups leaves nothing pending, so Update stays disabled after the scan,
    // and one queued response is enough because the second Enter must not scan.
    Server.Add(Ok("[Groups]\r\n"));
    OpenDialog();
    SendKey(Check("chkAutoUpdate"), vkReturn);
    EXPECT_EQ(Server.Requests().size(), 1u) << "Scan ran";
    EXPECT_TRUE(Messages.empty());

    // Enabled by hand, as the scan found nothing to update. The update then has no file to fetch
    // and goes straight to its "Done." line.
    Button("btnUpdate")->SetEnabled(true);
    SendKey(Check("chkAutoUpdate"), vkReturn);
    EXPECT_EQ(Server.Requests().size(), 1u) << "Scan did not run again";
    EXPECT_TRUE(Dialog->Transcript().ends_with("Done.\r\n")) << "Update ran";
}

TEST_F(TDialogKeys, EnterInTheTranscriptPressesNothing) {
    // Queued although it must stay unused: if Enter did start a scan, it would find an answer and
    // show up as a request.
    Server.Add(Ok("[Groups]\r\n"));
    TfrmUpdater& dialog = OpenDialog();
    // With the button enabled, Enter on a check box would press Update, so an empty transcript
    // shows that the memo keeps the key to itself.
    Button("btnUpdate")->SetEnabled(true);
    SendKey(dialog.Find<TControl>("memUpdateText"), vkReturn);
    EXPECT_TRUE(Server.Requests().empty()) << "Scan did not run";
    EXPECT_EQ(Dialog->Transcript(), "") << "Update did not run";
    EXPECT_TRUE(dialog.Visible());
}

TEST_F(TDialogKeys, EscapeClosesTheDialog) {
    TfrmUpdater& dialog = OpenDialog();
    SendKey(Check("chkAutoScan"), vkEscape);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(dialog.ModalResult(), 1);
    // No scan ran before closing, so there is no transcript to find in the log.
    EXPECT_EQ(Package.Read("update.log"), "");
}

using TDialogProgress = TDialogTest;

TEST_F(TDialogProgress, PrimaryBarAddsUpTransfersAndStopsAtFull) {
    TfrmUpdater& dialog = OpenDialog();
    // The transfer handlers are called by hand here, so both values start from zero; a maximum of
    // 0 is what lets the first transfer set its own total.
    dialog.SetPrimaryPosition(0);
    dialog.SetPrimaryMax(0);
    dialog.httpWorkBegin(nullptr, TWorkMode::wmRead, 100); // the first transfer sets the empty maximum
    dialog.httpWork(nullptr, TWorkMode::wmRead, 40);
    // Counts are cumulative within a transfer: 40 and then 70 move the primary bar to 70, not to
    // 110, so each call may add just the growth since the last one.
    dialog.httpWork(nullptr, TWorkMode::wmRead, 70);
    EXPECT_EQ(dialog.GetPrimaryMax(), 100);
    EXPECT_EQ(dialog.GetPrimaryPosition(), 70);
    EXPECT_EQ(dialog.GetSecondaryPosition(), 70);
    dialog.httpWorkBegin(nullptr, TWorkMode::wmRead, 50); // a later transfer keeps the maximum
    dialog.httpWork(nullptr, TWorkMode::wmRead, 20);
    EXPECT_EQ(dialog.GetPrimaryMax(), 100);
    // The second transfer adds to what the first one reached, 70 + 20 = 90, while the secondary
    // bar starts over with a maximum of 50.
    EXPECT_EQ(dialog.GetPrimaryPosition(), 90);
    EXPECT_EQ(dialog.GetSecondaryMax(), 50);
    // This step grows by 30, which would bring the primary bar to 120.
    dialog.httpWork(nullptr, TWorkMode::wmRead, 50);
    EXPECT_EQ(dialog.GetPrimaryPosition(), 100) << "clamped at full";
    dialog.httpWorkBegin(nullptr, TWorkMode::wmWrite, 7); // sending is not shown
    EXPECT_EQ(dialog.GetSecondaryMax(), 50);
    EXPECT_THROW(dialog.SetPrimaryMax(-1), EInvalidOperation);
}

TEST_F(TDialogProgress, CountsBeyondTheBarsRangeAreScaled) {
    TfrmUpdater& dialog = OpenDialog();
    dialog.SetPrimaryPosition(0);
    dialog.SetPrimaryMax(0);
    // Widened before the shift, since 6 << 30 does not fit a 32-bit int.
    const int64_t sixGiB = int64_t(6) << 30;
    dialog.httpWorkBegin(nullptr, TWorkMode::wmRead, sixGiB);
    // 6442450944 shifted once is 3221225472, still above 2147483647; shifted twice it is
    // 1610612736, which fits.
    EXPECT_EQ(dialog.GetPrimaryMax(), sixGiB >> 2);
    dialog.httpWork(nullptr, TWorkMode::wmRead, sixGiB / 2);
    // Position and maximum must be scaled by the same shift, or half of the transfer would not
    // show as half of the bar.
    EXPECT_EQ(dialog.GetPrimaryPosition(), dialog.GetPrimaryMax() / 2);
    EXPECT_EQ(dialog.GetSecondaryPosition(), dialog.GetSecondaryMax() / 2);
}

TEST_F(TDialogProgress, AManifestWithoutLengthLeavesTheEmptyMaximum) {
    // Without a Content-Length the body ends where the connection does, so no total is known when
    // the transfer begins. The primary maximum stays 0 and the position cannot rise above it.
    Server.Add("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[Groups]\r\n", true);
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(dialog.GetPrimaryMax(), 0);
    EXPECT_EQ(dialog.GetPrimaryPosition(), 0);
}

TEST_F(TDialogProgress, AManifestWithLengthFillsThePrimaryBar) {
    const std::string manifest = "[Groups]\r\nA=1\r\nB=1\r\n";
    Server.Add(Ok(manifest));
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    // The text is 10 + 5 + 5 = 20 bytes long, and with no maximum set before, the manifest's own
    // length becomes the maximum.
    EXPECT_EQ(dialog.GetPrimaryMax(), static_cast<int32_t>(manifest.size()));
    EXPECT_EQ(dialog.GetPrimaryPosition(), dialog.GetPrimaryMax());
    // The scan uses the secondary bar again after the transfer to count groups, so it ends at 2
    // and no longer shows the 20 bytes.
    EXPECT_EQ(dialog.GetSecondaryMax(), 2) << "one step per group";
    EXPECT_EQ(dialog.GetSecondaryPosition(), 2);
}

using TDialogStart = TDialogTest;

TEST_F(TDialogStart, AutoScanRunsOnceAfterShowingEvenWhenItFails) {
    // The redirect is not followed: it ends the scan with its status line in the error box, and no
    // request for /elsewhere arrives.
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", ""));
    OpenDialog(false, false, true);
    Wait(300);
    EXPECT_EQ(Server.Requests().size(), 1u);
    EXPECT_THAT(ErrorTexts(), ElementsAre("HTTP/1.1 302 Found."));
    // A second wait, so that a timer still running after the failed scan would have time to send
    // another request.
    Wait(100);
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(TDialogStart, WithoutAutoScanNothingHappens) {
    OpenDialog(false, false, false);
    // Long enough for a start timer to have fired if one had been set.
    Wait(150);
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(TDialogStart, OptionsDefaultWithNothingStoredAndFollowTheStore) {
    {
        TfrmUpdater dialog;
        EXPECT_TRUE(dialog.Find<TCheckBox>("chkAutoScan")->Checked());
        EXPECT_FALSE(dialog.Find<TCheckBox>("chkAutoUpdate")->Checked());
        EXPECT_FALSE(dialog.Find<TCheckBox>("chkAutoClose")->Checked());
        dialog.Find<TCheckBox>("chkAutoScan")->SetChecked(false);
        dialog.Find<TCheckBox>("chkAutoClose")->SetChecked(true);
    } // destruction stores the options
    TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
    // The empty default tells a stored "0" from a value that was not stored.
    EXPECT_EQ(store.ReadString("TfrmUpdater", "AutoScan", ""), "0");
    EXPECT_EQ(store.ReadString("TfrmUpdater", "AutoClose", ""), "1");
    // Built without OpenDialog and its option arguments, so the check boxes show what the store
    // holds.
    TfrmUpdater again;
    again.Show();
    EXPECT_FALSE(again.Find<TCheckBox>("chkAutoScan")->Checked());
    EXPECT_TRUE(again.Find<TCheckBox>("chkAutoClose")->Checked());
    Wait(100);
    EXPECT_TRUE(Server.Requests().empty()) << "stored AutoScan=0 means no automatic scan";
}

TEST_F(TDialogStart, AStoredPositionThatFitsComesBackUnchangedNegativeValuesIncluded) {
    {
        // The inner scope ends the store's life before the dialog opens and reads the position.
        TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
        store.WriteInteger("TfrmUpdater", "Left", -3);
        store.WriteInteger("TfrmUpdater", "Top", 40);
    }
    TfrmUpdater& dialog = OpenDialog();
    // Three pixels beyond the left edge still count as fitting, so -3 must be taken as a real
    // coordinate and not as a missing value.
    EXPECT_EQ(dialog.Left(), -3);
    EXPECT_EQ(dialog.Top(), 40);
}

TEST_F(TDialogStart, AStoredPositionOffEveryScreenIsMovedOntoOne) {
    {
        TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
        store.WriteInteger("TfrmUpdater", "Left", 30000);
        store.WriteInteger("TfrmUpdater", "Top", -30000);
    }
    TfrmUpdater& dialog = OpenDialog();
    // The exact new place is left open; the test asks that the dialog moved left, that its top is
    // not negative and that its horizontal middle lies left of 1920.
    EXPECT_LT(dialog.Left(), 30000);
    EXPECT_GE(dialog.Top(), 0);
    EXPECT_LT(dialog.Left() + dialog.Width() / 2, 1920) << "on the screen";
}

TEST_F(TDialogStart, ACopyUnderAnotherFileNameKeepsItsOwnSettings) {
    {
        TfrmUpdater dialog;
        dialog.Find<TCheckBox>("chkAutoUpdate")->SetChecked(true);
    }
    // The last part of the settings key follows the executable's name, so from here on a dialog
    // reads and writes under Other.bin.
    SetExecutableLocationForTesting(Package.Path(), "Other.bin");
    {
        TfrmUpdater copy;
        EXPECT_FALSE(copy.Find<TCheckBox>("chkAutoUpdate")->Checked()) << "starts with the defaults";
    }
    // Both keys exist side by side: the copy stored its own "0" on destruction and left the first
    // program's "1" alone.
    EXPECT_EQ(TRegistryIniFile("Software\\Velquist\\AutoUpdate\\TavikPatch")
                  .ReadString("TfrmUpdater", "AutoUpdate", ""),
              "1");
    EXPECT_EQ(TRegistryIniFile("Software\\Velquist\\AutoUpdate\\Other.bin")
                  .ReadString("TfrmUpdater", "AutoUpdate", ""),
              "0");
}

// The last character is compared with the full stop, code 46. A letter such as d (100) sorts after
// it and gets one; "!" (33), ")" (41) and the stop itself do not. Empty text has no last character
// and stays empty.
TEST(TErrorBox, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
    EXPECT_EQ(ErrorBoxText("HTTP/1.1 404 Not Found"), "HTTP/1.1 404 Not Found.");
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("Failed!"), "Failed!");
    EXPECT_EQ(ErrorBoxText("sizes (2)"), "sizes (2)");
    EXPECT_EQ(ErrorBoxText(""), "");
}

// A dialog of the program's own kind, put in place of the standard one.
class TfrmBrandedUpdater : public TfrmUpdater {
public:
    // While the base constructor runs, the object still counts as a TfrmUpdater, and settings
    // loaded then would come from that section. Deferring the load to this body lets the derived
    // class name choose the section.
    explicit TfrmBrandedUpdater(TComponent* owner) : TfrmUpdater(owner, TDeferLoading{}) { FinishLoading(); }
};

TEST_F(TDialogStart, ADerivedDialogFilesItsSettingsUnderItsOwnClassName) {
    {
        TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
        store.WriteBool("TfrmBrandedUpdater", "AutoUpdate", true);
    }
    // The factory is shared by the whole program, so it is kept here and put back as soon as the
    // dialog exists; otherwise later tests would get the branded dialog.
    const TUpdaterFormFactory original = UpdaterFormClass;
    UpdaterFormClass = [](TComponent* owner) { return new TfrmBrandedUpdater(owner); };
    {
        std::unique_ptr<TfrmUpdater> dialog(UpdaterFormClass(nullptr));
        UpdaterFormClass = original;
        EXPECT_EQ(dialog->ClassName(), "TfrmBrandedUpdater");
        EXPECT_TRUE(dialog->Find<TCheckBox>("chkAutoUpdate")->Checked());
        // Changed just before the dialog is destroyed, since destruction is what writes the
        // options.
        dialog->Find<TCheckBox>("chkAutoClose")->SetChecked(true);
    }
    TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
    EXPECT_EQ(store.ReadString("TfrmBrandedUpdater", "AutoClose", ""), "1");
    // Neither loading nor storing may touch the standard dialog's section.
    EXPECT_FALSE(store.SectionExists("TfrmUpdater"));
}

// A dialog that notes what it finds at creation and closes itself once shown.
class TProbeDialog : public TfrmUpdater {
public:
    // Writes its findings through the references during construction, so both variables must be
    // alive whenever the factory creates the dialog.
    TProbeDialog(bool& listPresentAtCreation, std::string& urlAtCreation) {
        listPresentAtCreation = FileExists(InstalledListFileName());
        urlAtCreation = ManifestURL();
        // Closes itself from its modal loop, as a user would.
        auto* closer = new TTimer(this, "tmrProbe");
        closer->Interval = 20;
        closer->OnTimer = [this](TObject*) { PressClose(); };
        // Enabled last, once the interval and the handler are in place. The handler holds this, so
        // the timer must not outlive the dialog.
        closer->SetEnabled(true);
    }
};

TEST_F(TDialogStart, StubDeletesTheListRunsTheDialogAndAsksToEnd) {
    Package.Write("FILES.LST", "[Groups]\r\nA=1\r\n");
    // Both values differ from the expected ones, so the test also fails if the probe is not
    // created at all.
    bool listPresent = true;
    std::string url = "unset";
    std::string urlShown;
    const TUpdaterFormFactory original = UpdaterFormClass;
    // The lambda refers to local variables, so the old factory has to return before they go out of
    // scope.
    UpdaterFormClass = [&](TComponent*) { return new TProbeDialog(listPresent, url); };
    {
        TfrmInstallerStub stub("http://127.0.0.1:1/tavik/beta/tavikversions.ini");
        EXPECT_TRUE(stub.Succeeded());
    }
    UpdaterFormClass = original;
    EXPECT_FALSE(listPresent) << "FILES.LST is gone before the dialog opens";
    EXPECT_EQ(url, "") << "the URL arrives after creation";
    EXPECT_EQ(TerminateRequests, 1);
    // The stub's dialog is released through the message queue, and its options are stored on
    // destruction, so the messages must run before the store is read.
    TApplication::ProcessMessages();
    TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
    EXPECT_EQ(store.ReadString("TfrmUpdater", "AutoScan", ""), "1") << "released dialog stored its options";
}

} // namespace
} // namespace tavik::test

// The dialog itself: layout, keys, progress arithmetic, the start timer, options and the error box.
#include "dialog/DialogFixture.h"

#include "app/InstallerStub.h"
#include "platform/Errors.h"
#include "ini/RegistryIniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <gmock/gmock.h>

namespace tavik::test {
namespace {

using ::testing::ElementsAre;

void Wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void SendKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

using TDialogLayout = TDialogTest;

TEST_F(TDialogLayout, ControlsStandWhereTheyWereDesigned) {
    TfrmUpdater& dialog = OpenDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Software Update");
    EXPECT_EQ(dialog.size(), QSize(307, 218));
    struct TPlace {
        const char* Name;
        QRect Rect;
    };
    const TPlace places[] = {
        {"memUpdateText", {8, 8, 293, 105}},  {"barPrimary", {8, 168, 293, 17}},
        {"barSecondary", {8, 192, 293, 17}},  {"btnUpdate", {96, 136, 75, 25}},
        {"btnClose", {184, 136, 75, 25}},     {"chkAutoUpdate", {96, 117, 81, 17}},
        {"btnScan", {8, 136, 75, 25}},        {"chkAutoScan", {8, 117, 73, 17}},
        {"chkAutoClose", {184, 117, 97, 17}},
    };
    for (const TPlace& place : places) {
        auto* control = dialog.findChild<QWidget*>(place.Name);
        ASSERT_NE(control, nullptr) << place.Name;
        EXPECT_EQ(control->geometry(), place.Rect) << place.Name;
    }
    EXPECT_FALSE(Button("btnUpdate")->isEnabled());
    EXPECT_EQ(Button("btnScan")->text(), "Scan");
    EXPECT_EQ(Check("chkAutoClose")->text(), "Close on update");
    EXPECT_TRUE(dialog.grab().save(TAVIK_BINARY_DIR "/dialog.png"));
}

TEST_F(TDialogLayout, AnchorsStretchTheMemoAndKeepButtonsAtTheBottom) {
    TfrmUpdater& dialog = OpenDialog();
    dialog.resize(407, 318);
    EXPECT_EQ(dialog.findChild<QWidget*>("memUpdateText")->geometry(), QRect(8, 8, 393, 205));
    EXPECT_EQ(dialog.findChild<QWidget*>("barPrimary")->geometry(), QRect(8, 268, 393, 17));
    EXPECT_EQ(Button("btnClose")->geometry(), QRect(184, 236, 75, 25));
}

using TDialogKeys = TDialogTest;

TEST_F(TDialogKeys, EnterOnACheckBoxPressesUpdateWhenEnabledElseScan) {
    Server.Add(Ok("[Groups]\r\n"));
    OpenDialog();
    Check("chkAutoUpdate")->setFocus();
    SendKey(Check("chkAutoUpdate"), Qt::Key_Return);
    EXPECT_EQ(Server.Requests().size(), 1u) << "Scan ran";
    EXPECT_TRUE(Messages.empty());

    Button("btnUpdate")->setEnabled(true);
    SendKey(Check("chkAutoUpdate"), Qt::Key_Enter);
    EXPECT_EQ(Server.Requests().size(), 1u) << "Scan did not run again";
    EXPECT_TRUE(Dialog->Transcript().ends_with("Done.\r\n")) << "Update ran";
}

TEST_F(TDialogKeys, EscapeClosesTheDialog) {
    TfrmUpdater& dialog = OpenDialog();
    SendKey(Check("chkAutoScan"), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ModalResult(), 1);
    EXPECT_EQ(Package.Read("update.log"), "");
}

using TDialogProgress = TDialogTest;

TEST_F(TDialogProgress, PrimaryBarAddsUpTransfersAndStopsAtFull) {
    TfrmUpdater& dialog = OpenDialog();
    dialog.SetPrimaryPosition(0);
    dialog.SetPrimaryMax(0);
    dialog.httpWorkBegin(nullptr, TWorkMode::wmRead, 100); // the first transfer sets the empty maximum
    dialog.httpWork(nullptr, TWorkMode::wmRead, 40);
    dialog.httpWork(nullptr, TWorkMode::wmRead, 70);
    EXPECT_EQ(dialog.GetPrimaryMax(), 100);
    EXPECT_EQ(dialog.GetPrimaryPosition(), 70);
    EXPECT_EQ(dialog.GetSecondaryPosition(), 70);
    dialog.httpWorkBegin(nullptr, TWorkMode::wmRead, 50); // a later transfer keeps the maximum
    dialog.httpWork(nullptr, TWorkMode::wmRead, 20);
    EXPECT_EQ(dialog.GetPrimaryMax(), 100);
    EXPECT_EQ(dialog.GetPrimaryPosition(), 90);
    EXPECT_EQ(dialog.GetSecondaryMax(), 50);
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
    const int64_t sixGiB = int64_t(6) << 30;
    dialog.httpWorkBegin(nullptr, TWorkMode::wmRead, sixGiB);
    EXPECT_EQ(dialog.GetPrimaryMax(), sixGiB >> 2);
    dialog.httpWork(nullptr, TWorkMode::wmRead, sixGiB / 2);
    EXPECT_EQ(dialog.GetPrimaryPosition(), dialog.GetPrimaryMax() / 2);
    EXPECT_EQ(dialog.GetSecondaryPosition(), dialog.GetSecondaryMax() / 2);
}

TEST_F(TDialogProgress, AManifestWithoutLengthLeavesTheEmptyMaximum) {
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
    EXPECT_EQ(dialog.GetPrimaryMax(), static_cast<int32_t>(manifest.size()));
    EXPECT_EQ(dialog.GetPrimaryPosition(), dialog.GetPrimaryMax());
    EXPECT_EQ(dialog.GetSecondaryMax(), 2) << "one step per group";
    EXPECT_EQ(dialog.GetSecondaryPosition(), 2);
}

using TDialogStart = TDialogTest;

TEST_F(TDialogStart, AutoScanRunsOnceAfterShowingEvenWhenItFails) {
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", ""));
    OpenDialog(false, false, true);
    Wait(300);
    EXPECT_EQ(Server.Requests().size(), 1u);
    EXPECT_THAT(ErrorTexts(), ElementsAre("HTTP/1.1 302 Found."));
    Wait(100);
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(TDialogStart, WithoutAutoScanNothingHappens) {
    OpenDialog(false, false, false);
    Wait(150);
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(TDialogStart, OptionsDefaultWithNothingStoredAndFollowTheStore) {
    {
        TfrmUpdater dialog;
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("chkAutoScan")->isChecked());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("chkAutoUpdate")->isChecked());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("chkAutoClose")->isChecked());
        dialog.findChild<QCheckBox*>("chkAutoScan")->setChecked(false);
        dialog.findChild<QCheckBox*>("chkAutoClose")->setChecked(true);
    } // destruction stores the options
    TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
    EXPECT_EQ(store.ReadString("TfrmUpdater", "AutoScan", ""), "0");
    EXPECT_EQ(store.ReadString("TfrmUpdater", "AutoClose", ""), "1");
    TfrmUpdater again;
    again.show();
    EXPECT_FALSE(again.findChild<QCheckBox*>("chkAutoScan")->isChecked());
    EXPECT_TRUE(again.findChild<QCheckBox*>("chkAutoClose")->isChecked());
    Wait(100);
    EXPECT_TRUE(Server.Requests().empty()) << "stored AutoScan=0 means no automatic scan";
}

TEST_F(TDialogStart, ACopyUnderAnotherFileNameKeepsItsOwnSettings) {
    {
        TfrmUpdater dialog;
        dialog.findChild<QCheckBox*>("chkAutoUpdate")->setChecked(true);
    }
    SetExecutableLocationForTesting(Package.Path(), "Other.bin");
    {
        TfrmUpdater copy;
        EXPECT_FALSE(copy.findChild<QCheckBox*>("chkAutoUpdate")->isChecked()) << "starts with the defaults";
    }
    EXPECT_EQ(TRegistryIniFile("Software\\Velquist\\AutoUpdate\\TavikPatch")
                  .ReadString("TfrmUpdater", "AutoUpdate", ""),
              "1");
    EXPECT_EQ(TRegistryIniFile("Software\\Velquist\\AutoUpdate\\Other.bin")
                  .ReadString("TfrmUpdater", "AutoUpdate", ""),
              "0");
}

TEST(TErrorBox, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
    EXPECT_EQ(ErrorBoxText("HTTP/1.1 404 Not Found"), "HTTP/1.1 404 Not Found.");
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("Failed!"), "Failed!");
    EXPECT_EQ(ErrorBoxText("sizes (2)"), "sizes (2)");
    EXPECT_EQ(ErrorBoxText(""), "");
}

// A dialog that notes what it finds at creation and closes itself once shown.
class TProbeDialog : public TfrmUpdater {
public:
    TProbeDialog(bool& listPresentAtCreation, std::string& urlAtCreation) {
        listPresentAtCreation = FileExists(InstalledListFileName());
        urlAtCreation = ManifestURL();
        QTimer::singleShot(20, this, [this] { RunHandler([this] { PressClose(); }); });
    }
};

TEST_F(TDialogStart, StubDeletesTheListRunsTheDialogAndAsksToEnd) {
    Package.Write("FILES.LST", "[Groups]\r\nA=1\r\n");
    bool listPresent = true;
    std::string url = "unset";
    std::string urlShown;
    const TUpdaterFormFactory original = UpdaterFormClass;
    UpdaterFormClass = [&](QWidget*) { return new TProbeDialog(listPresent, url); };
    {
        TfrmInstallerStub stub("http://127.0.0.1:1/tavik/beta/tavikversions.ini");
        EXPECT_TRUE(stub.Succeeded());
    }
    UpdaterFormClass = original;
    EXPECT_FALSE(listPresent) << "FILES.LST is gone before the dialog opens";
    EXPECT_EQ(url, "") << "the URL arrives after creation";
    EXPECT_EQ(TerminateRequests, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TRegistryIniFile store("Software\\Velquist\\AutoUpdate\\TavikPatch");
    EXPECT_EQ(store.ReadString("TfrmUpdater", "AutoScan", ""), "1") << "released dialog stored its options";
}

} // namespace
} // namespace tavik::test

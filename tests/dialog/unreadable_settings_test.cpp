// A settings store that cannot be read never stops an update: the dialog comes up with its defaults,
// the run goes on, and the unreadable file is left exactly as it was.
#include "dialog/DialogFixture.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tavik::test {
namespace {

using TUnreadableSettings = TDialogTest;

// Unusable or unusual settings stores are put in place before a dialog is built, and the store or
// a second dialog is examined after the first is destroyed. The inner scopes matter: they end the
// dialog's life first, so anything it writes on the way out is covered by the checks.
TEST_F(TUnreadableSettings, AHiveThatIsADirectoryGivesTheDefaultsAndTheScanRuns) {
    std::filesystem::create_directories(Config.HivePath());
    std::filesystem::create_directories(Config.HivePath() + "/kept");
    Server.Add(Ok("[Groups]\r\n"));
    {
        TfrmUpdater dialog;
        EXPECT_TRUE(dialog.Find<TCheckBox>("chkAutoScan")->Checked());
        EXPECT_FALSE(dialog.Find<TCheckBox>("chkAutoUpdate")->Checked());
        dialog.SetManifestURL(Server.Url("/tavik/beta/tavikversions.ini"));
        dialog.Show();
        dialog.PressScan();
        EXPECT_EQ(Server.Requests().size(), 1u);
    }
    EXPECT_TRUE(std::filesystem::is_directory(Config.HivePath() + "/kept")) << "left as it was";
}

TEST_F(TUnreadableSettings, AnUnreadableHiveIsNeitherOverwrittenNorDeleted) {
    // The length is passed because a plain C string would end at the first zero byte, after two
    // bytes.
    const std::string garbage("\xff\xfe\x00\x01 not a hive \x00\x00\x7f", 18);
    std::filesystem::create_directories(std::filesystem::path(Config.HivePath()).parent_path());
    Config.Write(TConfigHome::HiveName, garbage);
    {
        TfrmUpdater dialog;
        EXPECT_TRUE(dialog.Find<TCheckBox>("chkAutoScan")->Checked());
        // A changed setting gives the dialog something to save, so the comparison below tests more
        // than an idle close.
        dialog.Find<TCheckBox>("chkAutoScan")->SetChecked(false);
    }
    EXPECT_EQ(Config.Read(TConfigHome::HiveName), garbage);
}

TEST_F(TUnreadableSettings, AnExecutableNameWithBracketsGetsItsOwnSettings) {
    SetExecutableLocationForTesting(Package.Path(), "Tavik[2]");
    {
        TfrmUpdater dialog;
        dialog.Find<TCheckBox>("chkAutoUpdate")->SetChecked(true);
    }
    // The box starts unticked by default, so a tick here can only have come from the store.
    TfrmUpdater again;
    EXPECT_TRUE(again.Find<TCheckBox>("chkAutoUpdate")->Checked());
    EXPECT_TRUE(ErrorTexts().empty());
}

} // namespace
} // namespace tavik::test

// What a failing scan, update or close leaves behind.
#include "dialog/DialogFixture.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tavik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Scripted server answers are queued in the order the dialog will ask for them, then the buttons
// are pressed and the leftovers compared: messages, transcript, log, installed list and package
// files. The manifests are unsigned, so no key setup is needed. Failures are placed at successive
// stages, from fetching and reading the manifest through downloading and patching to saving on
// close, and the checks show which earlier results survive.
class TUpdateFailure : public TDialogTest {
protected:
    // The general lines are joined directly to the [Groups] header, so they must end with a line
    // break. The rest starts with the group entries and goes on with the sections of those groups.
    std::string Manifest(const std::string& general, const std::string& rest) const {
        return "[General]\r\nBaseURL=" + Server.Url("/files/") + "\r\n" + general + "[Groups]\r\n" + rest;
    }
    // One compressed copy fetched, then the dialog closed.
    void UpdateOneCopyAndClose(const std::string& general) {
        // The served name map.dat.gz differs from map.dat, which makes the download a copy still
        // to be unpacked. The size 4 matches the answer "GZIP".
        Server.Add(Ok(Manifest(general, "(default)=1\r\n[Group (default)]\r\nmap.dat=4;1;map.dat.gz\r\n")));
        Server.Add(Ok("GZIP"));
        OpenDialog();
        Press("btnScan");
        Press("btnUpdate");
        Press("btnClose");
    }
};

TEST_F(TUpdateFailure, AFailedManifestFetchKeepsEverythingAsItWas) {
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "<html>no</html>"));
    // Automatic update and close are both on, so a scan that succeeded would run on and hide the
    // dialog.
    TfrmUpdater& dialog = OpenDialog(true, true);
    dialog.SetTranscript("earlier\r\n");
    Press("btnScan");
    EXPECT_THAT(ErrorTexts(), ElementsAre("HTTP/1.1 404 Not Found."));
    EXPECT_FALSE(dialog.ManifestOpen());
    EXPECT_TRUE(dialog.InstalledOpen());
    EXPECT_FALSE(FileExists(Package.File("FILES.LST")));
    EXPECT_EQ(dialog.Transcript(), "earlier\r\n");
    EXPECT_TRUE(dialog.Visible()) << "no automatic close";
}

TEST_F(TUpdateFailure, UpdateAfterAFailedScanAsksForANewScanAndChangesNothing) {
    Server.Add(Ok(Manifest("", "(default)=1\r\n[Group (default)]\r\na.txt=1;1;a.txt\r\n")));
    Server.Add("", true); // the second manifest fetch fails
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    const std::string list = Package.Read("FILES.LST");
    Press("btnScan");
    ASSERT_TRUE(Button("btnUpdate")->Enabled()) << "the button keeps what the earlier scan gave it";
    // The failed second scan left its own error; without this the count below would include it.
    Messages.clear();
    Press("btnUpdate");
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_THAT(ErrorTexts()[0], HasSubstr("scan again"));
    EXPECT_EQ(Package.Read("FILES.LST"), list);
    EXPECT_FALSE(FileExists(Package.File("a.txt")));
    for (const std::string& request : Server.Requests())
        EXPECT_TRUE(request.starts_with("GET /tavik/beta/tavikversions.ini ")) << "no download was tried";
    // The summary is still that of the first scan: a.txt is absent and listed with 1 byte.
    EXPECT_TRUE(dialog.Transcript().starts_with("New updates (1 bytes)"));
}

TEST_F(TUpdateFailure, AVersionThatDoesNotConvertEndsTheScanBeforeItShowsAnything) {
    Package.Write("a.dat", "present");
    // The last part, 99999999999, is above 2147483647, the largest 32-bit integer. The error
    // quotes that part alone, so the version is split at its dots before conversion.
    Server.Add(Ok(Manifest("", "(default)=1\r\n[Group (default)]\r\na.dat=1;1.0.0.99999999999;a.dat\r\n")));
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    EXPECT_THAT(ErrorTexts(), ElementsAre("'99999999999' is not a valid integer value."));
    EXPECT_EQ(dialog.Transcript(), "");
    EXPECT_FALSE(FileExists(Package.File("FILES.LST")));
    EXPECT_FALSE(Button("btnUpdate")->Enabled());
}

TEST_F(TUpdateFailure, ADownloadFailingMidGroupKeepsEarlierGroupsCopies) {
    Server.Add(Ok(Manifest("", "One=1\r\nTwo=1\r\n[Group One]\r\na.dat=1;1;a.dat.gz\r\n"
                               "[Group Two]\r\nb.dat=1;1;b.dat.gz\r\nc.txt=1;1;c.txt\r\n")));
    // The answers follow the manifest's order: a.dat.gz completes group One, b.dat.gz starts group
    // Two, and c.txt then fails with the 404.
    Server.Add(Ok("A"));
    Server.Add(Ok("B"));
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", ""));
    Package.Write("c.txt", "old content");
    Package.Write("c-version.txt", "");
    TfrmUpdater& dialog = OpenDialog(false, true);
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), ElementsAre("HTTP/1.1 404 Not Found."));
    EXPECT_TRUE(dialog.Transcript().ends_with("Downloading c.txt...\r\n"));
    EXPECT_TRUE(Button("btnUpdate")->Enabled());
    EXPECT_TRUE(dialog.Visible()) << "no automatic close";
    // Copies join this list when their whole group is done. b.dat.gz arrived, but its group broke
    // off at c.txt, so a.dat.gz stands alone.
    EXPECT_EQ(dialog.Downloaded(), " \"" + Package.Path() + "a.dat.gz\"") << "group Two's copies are lost";
    EXPECT_EQ(Package.Read("c.txt"), "old content");
    EXPECT_THAT(Package.Read("FILES.LST"), Not(HasSubstr("[Group One]"))) << "versions stay in memory";
}

TEST_F(TUpdateFailure, TwoFailedPatchAttemptsThenAbort) {
    // One answer is taken for each message: Retry starts the second attempt and Abort ends the
    // series, hence two messages and two identical blocks in the log.
    Answers = {mrRetry, mrAbort};
    UpdateOneCopyAndClose("PatchCommand=missing.sh\r\n");
    const std::string command = Package.Path() + "missing.sh";
    const std::string text = "Unable to run patch program (2): " + command;
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].Text, text);
    EXPECT_EQ(Messages[0].Buttons, mbAbort | mbRetry);
    const std::string attempt = "Running patch command: \"" + command + "\"\r\nPatch failed.\r\n";
    EXPECT_TRUE(Package.Read("update.log").ends_with("Done.\r\n" + attempt + attempt));
    EXPECT_EQ(TerminateRequests, 0);
    // Giving up on the patch still lets the dialog close.
    EXPECT_FALSE(Dialog->Visible());
}

TEST_F(TUpdateFailure, CopiesWithoutAPatchCommandBringTheWarning) {
    UpdateOneCopyAndClose("");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "New files downloaded, but they may need to be unpacked.");
    EXPECT_EQ(Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(Package.Read("update.log").ends_with("Done.\r\n"));
}

TEST_F(TUpdateFailure, APatchCommandOutsideThePackageIsRefused) {
    // The doubled backslashes are single ones in the manifest, so the path climbs two folders
    // above the package. The refusal is logged, and the user gets a warning in place of a patch
    // run.
    UpdateOneCopyAndClose("PatchCommand=..\\..\\bin\\sh\r\n");
    EXPECT_THAT(Package.Read("update.log"), HasSubstr("Patch command refused: \"..\\..\\bin\\sh\"\r\n"));
    EXPECT_EQ(TerminateRequests, 0);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, TMsgDlgType::mtWarning);
}

TEST_F(TUpdateFailure, APatchCommandWithoutCopiesRunsNothing) {
    Server.Add(
        Ok(Manifest("PatchCommand=patch.sh\r\n", "(default)=1\r\n[Group (default)]\r\na.txt=1;1;a.txt\r\n")));
    // a.txt is served under its own name, so it goes straight into place and leaves nothing for
    // the patch command to unpack.
    Server.Add(Ok("A"));
    OpenDialog(true, true);
    // With both automatic options on, this one press scans, updates and closes, so no other button
    // is pressed.
    Press("btnScan");
    EXPECT_FALSE(Dialog->Visible());
    EXPECT_THAT(Messages, IsEmpty());
    EXPECT_TRUE(Package.Read("update.log").ends_with("Done.\r\n"));
}

TEST_F(TUpdateFailure, AnUnwritableListAndLogAreToldOnceAndTheDialogStillCloses) {
    Server.Add(Ok(Manifest("", "(default)=1\r\n")));
    OpenDialog();
    Press("btnScan");
    // The scan has already written the list, and a directory cannot be created over a file. A
    // directory in its place blocks writing even for root, whom file permissions would not stop.
    std::remove(Package.File("FILES.LST").c_str());
    std::filesystem::create_directory(Package.File("FILES.LST"));
    std::filesystem::create_directory(Package.File("update.log"));
    Press("btnClose");
    EXPECT_FALSE(Dialog->Visible());
    // Both failed writes are gathered into a single message that names the two files.
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_THAT(ErrorTexts()[0], HasSubstr("FILES.LST"));
    EXPECT_THAT(ErrorTexts()[0], HasSubstr("update.log"));
    EXPECT_FALSE(Dialog->InstalledOpen());
}

TEST_F(TUpdateFailure, AnUnwritableListEndsTheScanAfterTheSummary) {
    // Here the list is blocked before the scan, so its first write fails. The summary is already
    // shown by then, but the button is not enabled and the automatic update does not start.
    std::filesystem::create_directory(Package.File("FILES.LST"));
    Server.Add(Ok(Manifest("", "(default)=1\r\n[Group (default)]\r\na.txt=1;1;a.txt\r\n")));
    TfrmUpdater& dialog = OpenDialog(true);
    Press("btnScan");
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_THAT(ErrorTexts()[0], HasSubstr("FILES.LST"));
    EXPECT_TRUE(dialog.Transcript().starts_with("New updates (1 bytes)"));
    EXPECT_FALSE(Button("btnUpdate")->Enabled()) << "button left as it was";
    // The one request is the manifest's; a download of a.txt would have been a second.
    EXPECT_EQ(Server.Requests().size(), 1u) << "no automatic update";
}

} // namespace
} // namespace tavik::test

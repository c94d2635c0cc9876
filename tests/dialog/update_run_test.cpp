// Whole update runs in-process: scan, update and close against a scripted publisher.
#include "dialog/DialogFixture.h"

#include "platform/FileTimes.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace tavik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Compared with the first request of a run, and passed through Server.Url for the dialog that the
// selection test builds itself.
const char* const ManifestPath = "/tavik/beta/tavikversions.ini";

// Yields -1 when stat fails. The Stamped values used here are all positive, so a missing file
// fails its comparison instead of matching by accident.
time_t MTime(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
}

// The moment of an HTTP date as a file carries it: to the even second below.
time_t Stamped(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    // The remainder drops an odd second: 10:00:03 becomes 10:00:02, while an even second stays.
    // The sum is UTC, so the result does not depend on the machine's time zone. The type year
    // needs its full name because the parameter of that name hides it; month and day may stay
    // plain integers after it.
    const sys_seconds moment = sys_days(std::chrono::year(year) / month / day) + hours(hour) +
                               minutes(minute) + seconds(second - second % 2);
    return moment.time_since_epoch().count();
}

// Cuts the target out of the request line. In "GET /a.txt HTTP/1.1" the first space is at 3, so
// start is 4, and the next space at 10 gives a length of 6. Text without a space comes back whole,
// because npos + 1 wraps to 0.
std::string RequestPath(const std::string& request) {
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

// Tests queue their responses before the press that fetches them, in the order the run asks for
// them: the manifest first, then the files as the manifest lists them.
class TUpdateRun : public TDialogTest {
protected:
    // Keeps the order in which the server saw the requests, so a match with ElementsAre checks
    // sequence and count together, and one request too many fails the test.
    std::vector<std::string> RequestPaths() const {
        std::vector<std::string> paths;
        for (const std::string& request : Server.Requests())
            paths.push_back(RequestPath(request));
        return paths;
    }
    // The trailing slash is needed because a location is appended to its base as it stands;
    // without it client.txt would be requested as /filesclient.txt.
    std::string Base() const { return Server.Url("/files/"); }
    void MakeExecutable(const std::string& name, const std::string& script) {
        Package.Write(name, script);
        // Has to follow the write, since the file must exist; without the execute bit the shell
        // script could not be started as a program.
        chmod(Package.File(name).c_str(), 0755);
    }
};

TEST_F(TUpdateRun, FreshRunScansUpdatesAndHandsOverToThePatchCommand) {
    // One manifest covers the kinds of entry side by side: a four-part version, a date as version
    // with a compressed location in a subfolder, a withdrawal (old.txt with an empty value) and a
    // group switched off. The change notes are the keys of the Update sections.
    const std::string manifest = "[General]\r\nBaseURL=" + Base() +
                                 "\r\nExtras_BaseURL=" + Server.Url("/extras/") +
                                 "\r\nPatchCommand=patch.cmd\r\n"
                                 "[Groups]\r\n(default)=1\r\nExtras=0\r\n"
                                 "[Group (default)]\r\nclient.txt=5;1.0.0.1;client.txt\r\n"
                                 "data\\map.dat=4;2026-12-01;map.dat.gz\r\nold.txt=\r\n"
                                 "[Group Extras]\r\nmusic.ogg=100;1.0.0.0;music.ogg\r\n"
                                 "[Update (default) client.txt]\r\nFaster start=\r\nFixes the crash=x\r\n"
                                 "[Update (default) data\\map.dat]\r\nNew map=\r\n";
    Server.Add(Ok(manifest, "Tue, 01 Dec 2026 10:00:03 GMT"));
    Server.Add(Ok("hello", "Mon, 30 Nov 2026 08:00:00 GMT", "Wed, 02 Dec 2026 11:22:35 GMT"));
    Server.Add(Ok("GZIP", "Sun, 29 Nov 2026 09:00:01 GMT", "Wed, 02 Dec 2026 11:22:37 GMT"));
    // Puts the withdrawn file on disk, so that its removal shows both in the transcript and in the
    // file check at the end.
    Package.Write("old.txt", "withdrawn");
    // A program on both systems: a shell script here, a batch file (the first line an unknown command) there.
    MakeExecutable("patch.cmd", "#!/bin/sh\nexit 0\n");
    TfrmUpdater& dialog = OpenDialog();

    Press("btnScan");
    // The total is 5 + 4 = 9: music.ogg's 100 bytes are left out because Extras is 0. A note shows
    // its key alone, so the x after "Fixes the crash=" is dropped, and the pending removal of
    // old.txt is not announced.
    const std::string summary = "New updates (9 bytes)\r\n=====================\r\n"
                                "client.txt:\r\nFaster start\r\nFixes the crash\r\n\r\n\r\n--\r\n"
                                "data\\map.dat:\r\nNew map\r\n\r\n=====================\r\n";
    EXPECT_EQ(dialog.Transcript(), summary);
    EXPECT_TRUE(Button("btnUpdate")->Enabled());
    // After the scan the list holds the group selection and no versions yet; those appear once the
    // files have been fetched.
    EXPECT_EQ(Package.Read("FILES.LST"), "[Groups]\r\n(default)=1\r\nExtras=0\r\n\r\n");

    Press("btnUpdate");
    const std::string applied = "Downloading client.txt...\r\nDownloading data\\map.dat...\r\n"
                                "Removing old.txt...\r\nDone.\r\n";
    EXPECT_EQ(dialog.Transcript(), summary + applied);
    EXPECT_FALSE(Button("btnUpdate")->Enabled());
    // Versions are recorded under the manifest's key, data\map.dat, and not under the name of the
    // compressed copy. The withdrawn old.txt gets no entry.
    const std::string list = "[Groups]\r\n(default)=1\r\nExtras=0\r\n\r\n"
                             "[Group (default)]\r\nclient.txt=1.0.0.1\r\ndata\\map.dat=2026-12-01\r\n\r\n";
    EXPECT_EQ(Package.Read("FILES.LST"), list);
    // Just the compressed copy is reported, quoted and with a leading space; client.txt is absent.
    // The copy lies in the folder of its key, data, although its location names no folder.
    EXPECT_EQ(dialog.Downloaded(), " \"" + Package.Path() + "data\\map.dat.gz\"");

    Press("btnClose");
    EXPECT_FALSE(dialog.Visible());
    const std::string command = Package.Path() + "patch.cmd";
    EXPECT_EQ(Package.Read("update.log"),
              summary + applied + "Running patch command: \"" + command + "\"\r\nPatch succeeded.\r\n");
    EXPECT_EQ(TerminateRequests, 1);
    EXPECT_TRUE(Messages.empty());

    // The withdrawal has no location and the Extras group is off, so neither causes a request, and
    // both files come from the general base rather than from /extras/.
    EXPECT_THAT(RequestPaths(), ElementsAre(ManifestPath, "/files/client.txt", "/files/map.dat.gz"));
    EXPECT_EQ(Package.Read("client.txt"), "hello");
    EXPECT_EQ(Package.Read("data/map.dat.gz"), "GZIP");
    EXPECT_FALSE(FileExists(Package.File("old.txt")));
    // The list carries the manifest's time as well, even though the update rewrote it after the
    // scan.
    EXPECT_EQ(MTime(Package.File("MANIFEST.LST")), Stamped(2026, 12, 1, 10, 0, 3));
    EXPECT_EQ(MTime(Package.File("FILES.LST")), Stamped(2026, 12, 1, 10, 0, 3));
    // The two downloads take their times from different arguments of their responses: client.txt
    // gets the later one, 11:22:35 cut to 11:22:34, and the compressed copy below gets the earlier
    // one, 09:00:01 cut to 09:00:00.
    EXPECT_EQ(MTime(Package.File("client.txt")), Stamped(2026, 12, 2, 11, 22, 35))
        << "Date after Last-Modified";
    EXPECT_EQ(MTime(Package.File("data/map.dat.gz")), Stamped(2026, 11, 29, 9, 0, 1));
}

// A manifest that offers a file and also withdraws it, or its compressed copy, in another line or group:
// what this run downloaded stays.
TEST_F(TUpdateRun, WithdrawalNeverDeletesWhatTheSameRunDownloaded) {
    // The conflict comes in both forms: map.dat.gz is the copy fetched for map.dat and is
    // withdrawn in the same group, while readme.txt is offered in one group and withdrawn in
    // another. Extras must be 1, or its withdrawal would not be considered. old.txt proves that
    // ordinary withdrawals still work.
    const std::string manifest = "[General]\r\nBaseURL=" + Base() +
                                 "\r\n[Groups]\r\n(default)=1\r\nExtras=1\r\n"
                                 "[Group (default)]\r\nmap.dat=4;1;map.dat.gz\r\nmap.dat.gz=\r\n"
                                 "readme.txt=5;1;readme.txt\r\nold.txt=\r\n"
                                 "[Group Extras]\r\nreadme.txt=\r\n";
    Server.Add(Ok(manifest));
    Server.Add(Ok("GZIP"));
    Server.Add(Ok("hello"));
    Package.Write("old.txt", "withdrawn");
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    // The expected text is one unbroken stretch, so a "Removing" line for map.dat.gz or readme.txt
    // would break the match.
    EXPECT_THAT(dialog.Transcript(), HasSubstr("Downloading map.dat...\r\nDownloading readme.txt...\r\n"
                                               "Removing old.txt...\r\nDone.\r\n"));
    EXPECT_EQ(Package.Read("map.dat.gz"), "GZIP");
    EXPECT_EQ(Package.Read("readme.txt"), "hello");
    EXPECT_FALSE(FileExists(Package.File("old.txt")));
}

// Temporaries a killed run left beside a file the manifest offers or withdraws, or that the previous
// manifest named, go with the scan; other names stay.
TEST_F(TUpdateRun, TheScanSweepsTemporariesOfEveryKeyOfThisAndThePreviousManifest) {
    // dropped.dat is named in this earlier copy and not in the manifest the server sends, so its
    // temporary can be found only if the old copy is read before the new one replaces it.
    Package.Write("MANIFEST.LST",
                  "[Groups]\r\n(default)=1\r\n[Group (default)]\r\ndropped.dat=4;1;dropped.dat\r\n");
    // One name for each way a key can qualify: named by the previous manifest, withdrawn, offered
    // in a subfolder, listed in a group that is switched off, and the compressed copy of an
    // offered file.
    const std::vector<std::string> gone = {"dropped.dat.part-123", "withdrawn.dat.part-123",
                                           "data/offered.dat.part-5", "unselected.dat.part-7",
                                           "packed.dat.gz.part-42"};
    // Each name misses the pattern in one way: a key in neither manifest, a letter among the
    // digits, ten digits where three are accepted, and more text after the number.
    const std::vector<std::string> kept = {"unknown.dat.part-9", "withdrawn.dat.part-12a",
                                           "withdrawn.dat.part-1234567890", "data/offered.dat.part-5.txt"};
    for (const std::string& name : gone)
        Package.Put(name, "half");
    for (const std::string& name : kept)
        Package.Put(name, "mine");
    // With the plain file present and an empty version offered, this entry needs no update, so its
    // temporary has to go without a download.
    Package.Put("data/offered.dat", "same");
    Server.Add(Ok("[General]\r\nBaseURL=" + Base() +
                  "\r\n[Groups]\r\n(default)=1\r\nExtras=0\r\n"
                  "[Group (default)]\r\ndata\\offered.dat=4;;offered.dat\r\nwithdrawn.dat=\r\n"
                  "packed.dat=4;;packed.dat.gz\r\n[Group Extras]\r\nunselected.dat=4;1;unselected.dat\r\n"));
    OpenDialog();
    Press("btnScan");
    EXPECT_THAT(ErrorTexts(), ElementsAre());
    for (const std::string& name : gone)
        EXPECT_FALSE(std::filesystem::exists(Package.File(name))) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(Package.Read(name), "mine") << name;
}

TEST_F(TUpdateRun, EmptyManifestShowsAZeroSummaryAndClosesWhenAsked) {
    // A page that is no manifest at all reads as one without groups, so the run ends in a zero
    // summary and not in an error.
    Server.Add(Ok("<html>Not what you wanted</html>"));
    TfrmUpdater& dialog = OpenDialog(true, true);
    Press("btnScan");
    EXPECT_EQ(dialog.Transcript(),
              "New updates (0 bytes)\r\n=====================\r\n\r\n=====================\r\n");
    EXPECT_FALSE(Button("btnUpdate")->Enabled());
    EXPECT_FALSE(dialog.Visible()) << "Close on update with nothing pending";
    // Nothing was pending, so the log holds the summary alone, without the "Done." line an update
    // would add.
    EXPECT_EQ(Package.Read("update.log"), dialog.Transcript());
}

TEST_F(TUpdateRun, SelectionFollowsTheListThenTheManifestThenFalse) {
    // Each group offers one missing file whose size is its own bit, so the total tells what was selected.
    Package.Write("FILES.LST", "[Groups]\r\nListOn=1\r\nListOff=0\r\nListWord=yes\r\n");
    // ListOn and ListOff contradict the list, which shows which side wins. ListWord=yes in the
    // list is no number, so the manifest's 1 counts; ManifestWord=true is no number either and
    // there is nothing further to ask, so it is false. The last line has no equals sign and ends
    // up in the list under an empty name with 0.
    std::string manifest = "[General]\r\nBaseURL=" + Base() +
                           "\r\n[Groups]\r\nListOn=0\r\nListOff=1\r\nListWord=1\r\nManifestWord=true\r\n"
                           "ManifestOn=1\r\n(default)=0\r\nUnlisted\r\n";
    // The position sets the size: ListOn 1, ListOff 2, ListWord 4, ManifestWord 8, ManifestOn 16,
    // (default) 32. A total of 21 can therefore come from 1 + 4 + 16 and no other choice.
    const char* groups[] = {"ListOn", "ListOff", "ListWord", "ManifestWord", "ManifestOn", "(default)"};
    for (int i = 0; i < 6; ++i)
        manifest += std::string("[Group ") + groups[i] + "]\r\nf" + std::to_string(i) + "=" +
                    std::to_string(1 << i) + ";1.0.0.0;f\r\n";
    Server.Add(Ok(manifest));
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    EXPECT_EQ(dialog.UpdateSize(), 1 + 4 + 16) << "ListOn, ListWord (manifest), ManifestOn";
    EXPECT_EQ(
        Package.Read("FILES.LST"),
        "[Groups]\r\nListOn=1\r\nListOff=0\r\nListWord=1\r\nManifestWord=0\r\nManifestOn=1\r\n(default)=0\r\n"
        "=0\r\n\r\n")
        << "the list was on disk, so (default) follows the manifest";

    Package.Write("FILES.LST", "");
    // The first scan wrote a list, which would decide the selection again if it stayed.
    std::remove(Package.File("FILES.LST").c_str());
    Server.Add(Ok(manifest));
    // A separate dialog beside the fixture's own, so it gets its URL and its press directly.
    TfrmUpdater second;
    second.SetManifestURL(Server.Url(ManifestPath));
    second.PressScan();
    // Now the manifest decides alone: ListOn drops out, ListOff comes in, and (default) adds its
    // 32 despite the 0 in the manifest, giving 54.
    EXPECT_EQ(second.UpdateSize(), 2 + 4 + 16 + 32)
        << "without a list (default) is selected whatever the manifest";
}

TEST_F(TUpdateRun, ASecondScanSeesRecordedVersionsAndDownloadedCopies) {
    const std::string manifest = "[General]\r\nBaseURL=" + Base() +
                                 "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n"
                                 "data.pak=4;2026-12-01;data.pak\r\nmap.dat=4;1.0.0.0;map.dat.gz\r\n";
    // Responses are used up in order, so the manifest is queued again behind the two files for the
    // second scan.
    Server.Add(Ok(manifest));
    Server.Add(Ok("PAK1"));
    Server.Add(Ok("GZIP"));
    Server.Add(Ok(manifest));
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    Press("btnScan");
    // Both files count as current for different reasons: data.pak is on disk with its version in
    // the list, while map.dat itself is missing and counts through the map.dat.gz fetched by this
    // dialog. The new scan also started the transcript afresh.
    EXPECT_EQ(dialog.Transcript(),
              "New updates (0 bytes)\r\n=====================\r\n\r\n=====================\r\n");
    EXPECT_FALSE(Button("btnUpdate")->Enabled());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(TUpdateRun, AutoUpdateAndCloseChainInOnePress) {
    Server.Add(Ok("[General]\r\nBaseURL=" + Base() +
                  "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n"
                  "a.txt=1;1.0.0.0;a.txt\r\n"));
    Server.Add(Ok("A"));
    TfrmUpdater& dialog = OpenDialog(true, true);
    Press("btnScan");
    EXPECT_FALSE(dialog.Visible());
    // Without a PatchCommand in the manifest the log ends at "Done.", with no patch lines after
    // it.
    EXPECT_TRUE(Package.Read("update.log").ends_with("Downloading a.txt...\r\nDone.\r\n"));
    EXPECT_EQ(Package.Read("a.txt"), "A");
}

TEST_F(TUpdateRun, TotalsBeyondTwoGigabytesAreShownTrulyAndScaledOnTheBar) {
    Server.Add(Ok("[General]\r\nBaseURL=" + Base() +
                  "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n"
                  "a.pak=2000000000;1.0.0.0;a.pak\r\nb.pak=2000000000;1.0.0.0;b.pak\r\n"));
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "gone"));
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    EXPECT_TRUE(dialog.Transcript().starts_with("New updates (4000000000 bytes)\r\n"));
    Press("btnUpdate");
    // 4000000000 does not fit a signed 32-bit maximum of 2147483647, so it is halved once to
    // 2000000000, which does.
    EXPECT_EQ(dialog.GetPrimaryMax(), 2000000000);
    EXPECT_THAT(ErrorTexts(), ElementsAre("HTTP/1.1 404 Not Found."));
}

TEST_F(TUpdateRun, DecimalSizesBeyondFourGigabytesCountAndTheirFilesAreFetched) {
    // A sparse 5 GiB file without a version resource: present, but with no recorded version it is pending.
    Package.Write("big.pak", "");
    std::filesystem::resize_file(Package.File("big.pak"), 5368709120);
    // The sizes step over both 32-bit limits: 2500000000 is above 2147483647, and 5368709120 is
    // above 4294967295.
    Server.Add(Ok("[General]\r\nBaseURL=" + Base() +
                  "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\n"
                  "big.pak=5368709120;1.0.0.0;big.pak\r\nhuge.pak=2500000000;1.0.0.0;huge.pak\r\n"
                  "hex.pak=$FFFFFFFF;1.0.0.0;hex.pak\r\n"));
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "gone"));
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    // 5368709120 + 2500000000, and the hexadecimal pattern's -1 as before.
    EXPECT_TRUE(dialog.Transcript().starts_with("New updates (7868709119 bytes)\r\n")) << dialog.Transcript();
    EXPECT_TRUE(Button("btnUpdate")->Enabled());
    Press("btnUpdate");
    // The refused first file ends the run, so huge.pak and hex.pak are not requested, and the copy
    // of big.pak already on disk keeps its full length.
    EXPECT_THAT(RequestPaths(), ElementsAre(ManifestPath, "/files/big.pak"));
    EXPECT_EQ(std::filesystem::file_size(Package.File("big.pak")), 5368709120u);
}

} // namespace
} // namespace tavik::test

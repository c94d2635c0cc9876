// The user's state folder holds the hash record only when it is the user's own and no one else can write
// in it; otherwise the scan says which folder and why, and works on without the record. The folder of
// the record of accepted manifests refuses updates then.
#include "dialog/DialogFixture.h"

#include "signing/BuiltInKeys.h"
#include "signing/SignatureLine.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each folder case is planted on disk before the dialog opens, then one signed scan runs against
// it and the outcome is read from the transcript, the error texts and the disk. Both tests walk
// the same case table but aim it at different folders: an unfit hash folder leaves the scan
// working with a note, while an unfit serial folder makes the scan fail. The key pair and the
// serial counter belong to the fixture, so manifests within one test share a key and rise in
// serial.
class TStateFolder : public TDialogTest {
protected:
    void SetUp() override {
        TDialogTest::SetUp();
        SetBuiltInManifestKeysForTesting({Key.Public});
    }
    void TearDown() override {
        TDialogTest::TearDown();
        // The built-in keys outlive the fixture, so they are emptied here; otherwise later tests
        // in the same process would run in signed mode.
        SetBuiltInManifestKeysForTesting({});
    }

    // The serial rises with each call, so a later case never offers a manifest older than one
    // already seen. The size 12 and the hash both match "content of a", so a package holding that
    // text needs no download.
    std::string Manifest() {
        return SignText("[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                            "\r\nSerial=" + std::to_string(++Serial) +
                            "\r\nBaseURL=" + Server.Url("/files/") +
                            "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\na.pak=12;1.0.0.0;a.pak\r\n"
                            "[Hashes Group (default)]\r\na.pak=" +
                            ToHex(Sha256("content of a")) + "\r\n",
                        Key);
    }

    void Scan() {
        Dialog.reset();
        // Errors of the previous case are dropped, so the checks count this scan's messages alone.
        Messages.clear();
        Server.Add(Ok(Manifest()));
        OpenDialog();
        Press("btnScan");
    }

    TKeyPair Key = GenerateKeyPair();
    int Serial = 0;
};

struct TFolderCase {
    const char* Name;
    std::function<bool(const std::string& folder, const std::string& elsewhere)> Make; // false: not here
    const char* Why;
};

const TFolderCase FolderCases[] = {
    {"another owner",
     [](const std::string& folder, const std::string&) {
         // Giving a folder away needs root, so for other users the case reports false before chown
         // is tried.
         return geteuid() == 0 && chown(folder.c_str(), 65534, 65534) == 0;
     },
     "belongs to another user"},
    {"world-writable",
     [](const std::string& folder, const std::string&) { return chmod(folder.c_str(), 0777) == 0; },
     "others may write in it"},
    {"group-writable",
     [](const std::string& folder, const std::string&) { return chmod(folder.c_str(), 0770) == 0; },
     "others may write in it"},
    {"a symbolic link",
     [](const std::string& folder, const std::string& elsewhere) {
         fs::create_directories(elsewhere);
         // The link cannot be created while the folder stands at its path. The target belongs to
         // the same user, which leaves the link itself as the objection.
         fs::remove(folder);
         fs::create_directory_symlink(elsewhere, folder);
         return true;
     },
     "symbolic link"},
};

TEST_F(TStateFolder, AFolderOthersCouldChangeIsNamedAndNotUsed) {
    Package.Write("a.pak", "content of a");
    const std::string folder = Config.StatePath();
    for (const TFolderCase& c : FolderCases) {
        fs::remove_all(folder);
        // Removing a link leaves its target standing, so the target of the link case is cleared
        // separately.
        fs::remove_all(Config.File("elsewhere"));
        fs::create_directories(folder);
        // The umask affects the mode of a new folder; setting 0700 explicitly makes the case's own
        // change the sole difference.
        chmod(folder.c_str(), 0700);
        if (!c.Make(folder, Config.File("elsewhere"))) {
            std::cout << "skipped here: " << c.Name << "\n";
            continue;
        }
        Scan();
        EXPECT_THAT(ErrorTexts(), ElementsAre()) << c.Name;
        const std::string& transcript = Dialog->Transcript();
        EXPECT_TRUE(transcript.starts_with("New updates (0 bytes)")) << c.Name;
        EXPECT_THAT(transcript, HasSubstr("The state folder \"" + folder + "/\" is not used (")) << c.Name;
        EXPECT_THAT(transcript, HasSubstr(c.Why)) << c.Name;
        // Nothing was written there.
        std::error_code error;
        // A folder that cannot be opened also counts as 0 here, because the error code overload
        // then gives the end iterator.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder, error), {}), 0) << c.Name;
    }
    // The user's own folder is used, without a word.
    fs::remove_all(folder);
    Scan();
    EXPECT_THAT(Dialog->Transcript(), ::testing::Not(HasSubstr("state folder")));
    // The scan had to create the folder itself; the one entry is the hash record.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

TEST_F(TStateFolder, TheRecordOfAcceptedManifestsRefusesAFolderOthersCouldChange) {
    const std::string folder = fs::path(Config.SerialRecordPath()).parent_path().string();
    for (const TFolderCase& c : FolderCases) {
        fs::remove_all(folder);
        fs::remove_all(Config.File("elsewhere"));
        fs::create_directories(folder);
        chmod(folder.c_str(), 0700);
        if (!c.Make(folder, Config.File("elsewhere"))) {
            std::cout << "skipped here: " << c.Name << "\n";
            continue;
        }
        Scan();
        EXPECT_THAT(ErrorTexts(), ElementsAre(HasSubstr("updates stay refused"))) << c.Name;
        EXPECT_THAT(ErrorTexts(), ElementsAre(HasSubstr(c.Why))) << c.Name;
        // The check follows links, so in the link case it also covers a record written into the
        // target.
        EXPECT_FALSE(fs::exists(Config.SerialRecordPath())) << c.Name;
    }
}

} // namespace
} // namespace tavik::test

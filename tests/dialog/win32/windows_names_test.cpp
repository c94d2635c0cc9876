// Names as players' Windows machines have them: a package folder outside the ANSI code page, manifest
// keys in UTF-8 and in the code page of older manifests, keys the system reads otherwise than they look,
// the temporaries of a killed run, and a user profile (the state folder of a signed program) so named.
#include "dialog/DialogFixture.h"
#include "platform/FileTimes.h"
#include "platform/win32/WideText.h"
#include "signing/BuiltInKeys.h"
#include "signing/Ed25519.h"
#include "signing/Sha256.h"
#include "signing/SignatureLine.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Greek, Cyrillic and CJK letters and a blank, in UTF-8.
const std::string OtherScripts =
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B "
    "\xE6\xB8\xB8\xE6\x88\xB2";

class TWindowsNames : public TDialogTest {
protected:
    // The package moves into a folder named in other scripts; everything below goes through it.
    void SetUp() override {
        TDialogTest::SetUp();
        Folder = fs::path(WidePath(Package.Path() + OtherScripts));
        fs::create_directory(Folder);
        SetExecutableLocationForTesting(Package.Path() + OtherScripts + "\\", "TavikPatch.exe");
    }
    fs::path At(const std::string& utf8) const { return Folder / fs::path(WidePath(utf8)); }
    std::string Read(const std::string& utf8) const {
        std::ifstream in(At(utf8), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void Write(const std::string& utf8, const std::string& bytes) const {
        fs::create_directories(At(utf8).parent_path());
        std::ofstream(At(utf8), std::ios::binary) << bytes;
    }
    std::string Manifest(const std::string& files) const {
        return "[General]\r\nBaseURL=" + Server.Url("/files/") +
               "\r\n[Groups]\r\n(default)=1\r\n"
               "[Group (default)]\r\n" +
               files;
    }

    fs::path Folder;
};

// The whole run in the folder: manifest, files, FILES.LST and update.log. A key that is valid UTF-8 is
// UTF-8; anything else is the ANSI code page of the manifests of before.
TEST_F(TWindowsNames, AnUpdateInAFolderOfOtherScriptsLandsEveryKeyOnItsName) {
    const std::string utf8Key = "Gr\xC3\xBC\xC3\x9F \xE6\x9B\xB4\xE6\x96\xB0.txt"; // Grüß 更新.txt
    const std::string ansiKey = "Caf\xE9.txt";                                     // Café.txt in 1252
    Server.Add(Ok(Manifest(utf8Key + "=1;1.0;a.txt\r\n" + ansiKey + "=1;2.0;b.txt\r\n"),
                  "Thu, 03 Dec 2026 10:00:00 GMT"));
    Server.Add(Ok("A"));
    Server.Add(Ok("B"));
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    Press("btnClose");
    EXPECT_THAT(ErrorTexts(), IsEmpty());

    EXPECT_EQ(Read(utf8Key), "A");
    if (GetACP() == 1252) {
        EXPECT_EQ(Read("Caf\xC3\xA9.txt"), "B") << "the code-page key on the name it meant";
    }
    EXPECT_THAT(Read("MANIFEST.LST"), HasSubstr(utf8Key));
    EXPECT_EQ(Read("FILES.LST"), "[Groups]\r\n(default)=1\r\n\r\n[Group (default)]\r\n" + utf8Key +
                                     "=1.0\r\n" + ansiKey + "=2.0\r\n\r\n");
    EXPECT_NE(FileAge(Package.Path() + OtherScripts + "\\FILES.LST"), -1);
    EXPECT_EQ(FileAge(Package.Path() + OtherScripts + "\\FILES.LST"),
              FileAge(Package.Path() + OtherScripts + "\\MANIFEST.LST"));
    EXPECT_THAT(Read("update.log"),
                HasSubstr("Downloading " + utf8Key + "...\r\nDownloading " + ansiKey + "...\r\nDone.\r\n"));
}

// A leading backslash still starts at the package folder; every other key the system would read
// otherwise is passed over with a line that says why (a ".." part, as always, without one).
TEST_F(TWindowsNames, KeysTheSystemReadsOtherwiseAreRefusedWithAReason) {
    Server.Add(Ok(Manifest("\\data\\x.dat=1;1;x.dat\r\ndata\\nul.txt=1;1;n.txt\r\nC:evil.txt=1;1;e.txt\r\n"
                           "a.txt:stream=1;1;s.txt\r\n\\\\host\\share\\x=1;1;h.txt\r\nold.=1;1;o.txt\r\n"
                           "..\\up.txt=1;1;u.txt\r\n")));
    Server.Add(Ok("X"));
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_EQ(Read("data\\x.dat"), "X");
    EXPECT_EQ(Dialog->Transcript(), "New updates (1 bytes)\r\n=====================\r\n\r\n"
                                    "=====================\r\n"
                                    "Key refused: \"data\\nul.txt\" (a reserved device name)\r\n"
                                    "Key refused: \"C:evil.txt\" (a drive or a stream (\":\"))\r\n"
                                    "Key refused: \"a.txt:stream\" (a drive or a stream (\":\"))\r\n"
                                    "Key refused: \"\\\\host\\share\\x\" (a network or device path)\r\n"
                                    "Key refused: \"old.\" (a name ends in a dot or a blank)\r\n"
                                    "Downloading \\data\\x.dat...\r\nDone.\r\n");
    EXPECT_EQ(Server.Requests().size(), 2u);
}

// What a killed run left beside a file goes when the file is replaced; names of other files, and names
// outside the pattern, stay.
TEST_F(TWindowsNames, TemporariesOfAKilledRunGoWhenTheirFileIsReplaced) {
    const std::string key = "data\\Caf\xC3\xA9.dat";
    Write(key + ".part-123456789", "half");
    Write(key + ".part-7", "half");
    Write(key + ".part-7.txt", "mine");
    Write("data\\other.dat.part-5", "another file's");
    Server.Add(Ok(Manifest(key + "=4;1;c.dat\r\n")));
    Server.Add(Ok("FULL"));
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_EQ(Read(key), "FULL");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(At("data")))
        left.push_back(Utf8(entry.path().filename().wstring()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Caf\xC3\xA9.dat", "Caf\xC3\xA9.dat.part-7.txt",
                                              "other.dat.part-5"}));
}

// A signed program whose user folders (LOCALAPPDATA for its state, APPDATA for its record of serials) are
// named in other scripts keeps the part of a cut download and goes on from it at the next start.
TEST_F(TWindowsNames, ACutDownloadGoesOnFromAStateFolderOfOtherScripts) {
    const std::string oldState = EnvironmentVariable(L"LOCALAPPDATA"),
                      oldData = EnvironmentVariable(L"APPDATA");
    SetEnvironmentVariableW(L"LOCALAPPDATA", WidePath(Package.Path() + OtherScripts + "\\state").c_str());
    SetEnvironmentVariableW(L"APPDATA", WidePath(Package.Path() + OtherScripts + "\\data").c_str());
    const TKeyPair key = GenerateKeyPair();
    SetBuiltInManifestKeysForTesting({key.Public});
    const std::string body = "0123456789abcdefghij";
    const auto manifest = [&](int serial) {
        return SignText("[General]\r\nManifestURL=" + Server.Url("/tavik/beta/tavikversions.ini") +
                            "\r\nSerial=" + std::to_string(serial) + "\r\nBaseURL=" + Server.Url("/files/") +
                            "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\ndata.pak=20;1;data.pak\r\n"
                            "[Hashes Group (default)]\r\ndata.pak=" +
                            ToHex(Sha256(body)) + "\r\n",
                        key);
    };
    Server.Add(Ok(manifest(1)));
    Server.Add("HTTP/1.1 200 OK\r\nContent-Length: 20\r\nETag: \"v1\"\r\n\r\n" + body.substr(0, 8), true);
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), ::testing::ElementsAre(HasSubstr("Connection closed after 8 of 20 bytes")));
    Dialog.reset();
    Messages.clear();
    Server.Add(Ok(manifest(2)));
    Server.Add(TScriptedHttpServer::Response("HTTP/1.1 206 Partial Content",
                                             "Content-Range: bytes 8-19/20\r\nETag: \"v1\"\r\n",
                                             body.substr(8)),
               true);
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");
    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_THAT(Server.Requests().back(), HasSubstr("Range: bytes=8-\r\nIf-Range: \"v1\"\r\n"));
    EXPECT_EQ(Read("data.pak"), body);
    SetBuiltInManifestKeysForTesting({});
    SetEnvironmentVariableW(L"LOCALAPPDATA", WideText(oldState).c_str());
    SetEnvironmentVariableW(L"APPDATA", WideText(oldData).c_str());
}

} // namespace
} // namespace tavik::test

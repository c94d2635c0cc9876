// The client's checks of signed manifests and of downloads, through DownloadToFile against a scripted
// server: what is refused leaves the file there untouched, what is accepted raises the recorded serial; a
// record or settings value that cannot be read refuses every signed manifest.
#include "common/ConfigHome.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "ini/RegistryIniFile.h"
#include "net/Http.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestGuard.h"
#include "signing/SerialRecord.h"
#include "signing/Sha256.h"
#include "signing/SignatureLine.h"
#include "signing/TrustErrors.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::TConfigHome;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;

namespace {

std::string Ok(const std::string& body) {
    return TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", body);
}

class Guard : public testing::Test {
protected:
    void SetUp() override {
        SetBuiltInManifestKeysForTesting({key.Public});
        // The name TavikPatch recurs in the record's path and in the settings key that tests below
        // write to, so the three have to agree.
        SetExecutableLocationForTesting(dir.Path(), "TavikPatch");
        dir.Write("MANIFEST.LST", "old manifest");
        dir.Write("client.exe", "installed");
    }
    void TearDown() override {
        // Keys and location are set through free functions, outside the fixture object, so they
        // would carry over into the next test if they were not put back here.
        SetBuiltInManifestKeysForTesting({});
        SetExecutableLocationForTesting("", "");
    }

    // A manifest published at path of the server.
    std::string Manifest(const std::string& general, const std::string& path = Beta) {
        // The text in general has to bring its own line ends. With "Serial=7\r\n" the line break
        // that follows makes a blank line before [Groups]. The path sets just the address named
        // inside the text, not the one it is fetched from.
        return "[General]\r\nManifestURL=" + server.Url(path) + "\r\n" + general +
               "\r\n[Groups]\r\n(default)=1\r\n";
    }
    // Naming a path here other than the url given to Fetch produces a correctly signed manifest
    // that belongs to another address.
    std::string Signed(uint64_t serial, const std::string& path = Beta) {
        return SignText(Manifest("Serial=" + std::to_string(serial) + "\r\n", path), key);
    }
    // Fetches a manifest answer into MANIFEST.LST as the scan does; the error text, or "" when accepted.
    std::string Fetch(const std::string& body, const std::string& url = Beta) {
        // The answer has to be queued before DownloadToFile sends its request.
        server.Add(Ok(body));
        const auto check = ManifestDownloadCheck(server.Url(url));
        // An ASSERT cannot stand in a function that returns a value, so a missing check is
        // reported here and the run goes on.
        EXPECT_TRUE(check);
        try {
            // The limit is 1 MiB (1,048,576 bytes), far above the manifests used here, so a
            // refusal comes from the check and not from the size.
            DownloadToFile(http, server.Url(url), dir.File("MANIFEST.LST"), 1 << 20, check.get());
        } catch (const ETrustError& e) {
            // ETrustError alone is turned into text. An exception of an unrelated type leaves
            // Fetch and fails the test, so a broken download is not mistaken for a refusal.
            return e.what();
        }
        return "";
    }
    std::optional<uint64_t> Stored(const std::string& url = Beta) {
        return AcceptedManifestSerial(server.Url(url));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order. Sorting compares bytes, so the
        // capital M of MANIFEST.LST comes before client.exe, and expected lists have to be written
        // that way.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Static because default arguments of member functions cannot use a non-static member.
    static constexpr const char* Beta = "/tavik/beta/tavikversions.ini";
    TConfigHome home;
    TTempDir dir;
    TScriptedHttpServer server;
    TIdHTTP http;
    TKeyPair key = GenerateKeyPair();
};

TEST_F(Guard, WithoutKeysNothingIsCheckedOrStored) {
    // Undoes the trust that SetUp placed in key.Public. Both factories then return null instead of
    // a check. The empty manifest has no hash for client.exe, which with keys would throw, yet
    // here it passes without a word.
    SetBuiltInManifestKeysForTesting({});
    TMemIniFile manifest("");
    EXPECT_FALSE(ManifestDownloadCheck(server.Url("/m")));
    EXPECT_FALSE(PackageDownloadCheck(manifest, "(default)", "client.exe", "9;1;client.exe"));
    EXPECT_FALSE(std::filesystem::exists(home.HivePath()));
}

TEST_F(Guard, ManifestsAreAcceptedOrRefusedBeforeTheyReplaceTheOldOne) {
    // Kept in a variable so that three steps send the very same bytes: accepted first, accepted
    // again at an equal serial, and refused once serial 8 is recorded.
    const std::string serial7 = SignText(Manifest("Serial=7\r\n"), key);
    const struct {
        const char* name;
        std::string body;
        const char* error;
        std::optional<uint64_t> storedAfter;
    } steps[] = {
        {"unsigned", Manifest("Serial=9\r\n"), "The manifest is not signed by a trusted key.", std::nullopt},
        {"by another key", SignText(Manifest("Serial=9\r\n"), GenerateKeyPair()),
         "The manifest is not signed by a trusted key.", std::nullopt},
        {"expired", SignText(Manifest("Serial=9\r\nExpires=2020-01-01T00:00:00Z\r\n"), key),
         "The manifest expired on 2020-01-01T00:00:00Z.", std::nullopt},
        {"first signed one", serial7, "", 7},
        {"the same again", serial7, "", 7},
        {"an older one", SignText(Manifest("Serial=6\r\n"), key),
         "The manifest is older than the one already installed (serial 6, installed serial 7).", 7},
        {"a newer one", SignText(Manifest("Serial=8\r\nExpires=2999-01-01T00:00:00Z\r\n"), key), "", 8},
        {"the first again", serial7,
         "The manifest is older than the one already installed (serial 7, installed serial 8).", 8},
    };
    std::string installed = "old manifest";
    // The steps share one record, so their order matters. The three refused manifests at the start
    // carry serial 9. Had one of them been recorded, serial 7 would be refused as older in the
    // fourth step.
    for (const auto& step : steps) {
        EXPECT_EQ(Fetch(step.body), step.error) << step.name;
        // An empty error means accepted, and from then on the file has to hold this body. After a
        // refusal the expected text stays that of the last accepted step.
        if (*step.error == '\0')
            installed = step.body;
        EXPECT_EQ(dir.Read("MANIFEST.LST"), installed) << step.name;
        EXPECT_EQ(Stored(), step.storedAfter) << step.name;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"MANIFEST.LST", "client.exe"})) << "no temporary file left";
    // Serials are kept per manifest URL, in the user's record.
    EXPECT_EQ(Fetch(Signed(7, "/tavik/stable/tavikversions.ini"), "/tavik/stable/tavikversions.ini"), "");
    EXPECT_EQ(Stored("/tavik/stable/tavikversions.ini"), 7u);
    // Reads the record file itself instead of asking AcceptedManifestSerial, which shows that it
    // holds exactly these two entries and nothing from the refused manifests.
    TSerials serials;
    ASSERT_TRUE(LoadSerialRecord(home.SerialRecordPath(), serials));
    EXPECT_EQ(serials, (TSerials{{server.Url(Beta), 8}, {server.Url("/tavik/stable/tavikversions.ini"), 7}}));
}

TEST_F(Guard, AManifestIsTakenOnlyFromTheUrlItNames) {
    const std::string url = server.Url(Beta);
    const std::string upper = "HTTP://" + url.substr(7, url.find('/', 7) - 7) + Beta;
    const struct {
        const char* name;
        std::string body;
        const char* error;
    } steps[] = {
        {"another channel", Signed(9, "/tavik/stable/tavikversions.ini"),
         "The manifest is published for another address (%s/tavik/stable/tavikversions.ini)."},
        {"path in another letter case", Signed(9, "/Tavik/beta/tavikversions.ini"),
         "The manifest is published for another address (%s/Tavik/beta/tavikversions.ini)."},
        {"no ManifestURL", SignText("[General]\r\nSerial=9\r\n", key),
         "The manifest does not name the address it is published at."},
        {"this one", Signed(3), ""},
        {"this one, scheme and host in capitals",
         SignText("[General]\r\nManifestURL=" + upper + "\r\nSerial=4\r\n", key), ""},
    };
    const std::string base = url.substr(0, url.size() - std::string(Beta).size());
    for (const auto& step : steps) {
        std::string error = step.error;
        // The server's address is known only at run time, so the table holds %s where the scheme,
        // host and port go. It is replaced by hand, not by a printf call.
        if (const std::size_t at = error.find("%s"); at != std::string::npos)
            error.replace(at, 2, base);
        EXPECT_EQ(Fetch(step.body), error) << step.name;
    }
    // Serials 3 and 4 passed although serial 9 was refused three times before them, so a refused
    // address leaves nothing in the record. The spelling in capitals is found under the requested
    // URL.
    EXPECT_EQ(Stored(), 4u);
}

TEST_F(Guard, ADamagedRecordRefusesEverySignedManifestAndIsLeftAsItIs) {
    // Starts a real record at serial 6. All the damaged forms below are made from its bytes.
    ASSERT_EQ(Fetch(Signed(6)), "");
    const std::string record = home.SerialRecordPath();
    const std::string good = home.Read("TavikPatch/ManifestSerials.txt");
    std::string utf16;
    // Puts a zero byte after each character, which is little-endian UTF-16: "6" becomes the bytes
    // 36 00.
    for (const char c : good)
        utf16 += std::string{c, '\0'};
    // The good record has three lines, with the serial at the start of the third. Changing its 6
    // to 5 leaves a well-formed number, yet it counts as damage, so an edit by hand cannot lower
    // the serial unnoticed. For the record cut in half no line is expected, as the place of the
    // cut depends on its length.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"a line appended", good + "junk\n", "is damaged (line 4)"},
        {"saved as UTF-16 without a byte-order mark", utf16, "is damaged (line 1)"},
        {"a serial lowered by hand", std::string(good).replace(good.find("\n6 ") + 1, 1, "5"),
         "is damaged (line 3)"},
        {"cut short", good.substr(0, good.size() / 2), "is damaged"},
        {"emptied", "", "is damaged (line 1)"},
    };
    const std::string installed = dir.Read("MANIFEST.LST");
    for (const auto& c : cases) {
        home.Write("TavikPatch/ManifestSerials.txt", c.bytes);
        // Against a good record with serial 6 these would be refused, accepted and accepted. With
        // a damaged one all three fail, so the answer does not depend on the serial.
        for (const uint64_t serial : {5, 6, 7}) {
            const std::string error = Fetch(Signed(serial));
            // Calling rfind with position 0 can match only at the start, so this tests that the
            // message begins with the text.
            EXPECT_EQ(error.rfind("The record of accepted manifests \"" + record + "\" ", 0), 0u)
                << c.name << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find("updates stay refused until it is restored or deleted."), std::string::npos)
                << error;
        }
        EXPECT_EQ(dir.Read("MANIFEST.LST"), installed) << c.name;
        // The refusal must not repair or rewrite the record, or the next manifest would be judged
        // by a fresh one.
        EXPECT_EQ(home.Read("TavikPatch/ManifestSerials.txt"), c.bytes) << c.name;
    }
    // A folder where the record should be cannot be read either.
    std::filesystem::remove(record);
    std::filesystem::create_directory(record);
    const std::string error = Fetch(Signed(7));
    // Unreadable is told apart from damaged. The reason in parentheses is not compared.
    EXPECT_EQ(error.rfind("The record of accepted manifests \"" + record + "\" cannot be read (", 0), 0u)
        << error;
    EXPECT_EQ(dir.Read("MANIFEST.LST"), installed);
    // Deleted, it is a record never written: the first manifest starts it again.
    std::filesystem::remove(record);
    // Serial 5 is below the 6 accepted earlier, so deleting the record also gives up its
    // protection against older manifests.
    EXPECT_EQ(Fetch(Signed(5)), "");
    EXPECT_EQ(Stored(), 5u);
}

TEST_F(Guard, SerialsKeptInTheSettingsByEarlierVersionsStillCount) {
    TRegistryIniFile settings("Software\\Velquist\\AutoUpdate\\TavikPatch");
    settings.WriteString("ManifestSerials", server.Url(Beta), "6");
    settings.WriteString("ManifestSerials", server.Url("/other.ini"), "6x");
    // No record exists yet, so the 6 in the settings is the lowest serial allowed. Serial 5 is
    // refused and serial 6 passes and is recorded.
    EXPECT_EQ(Fetch(Signed(5)),
              "The manifest is older than the one already installed (serial 5, installed serial 6).");
    EXPECT_EQ(Fetch(Signed(6)), "");
    EXPECT_EQ(Stored(), 6u);
    // Once recorded, the record decides.
    settings.WriteString("ManifestSerials", server.Url(Beta), "2");
    // Serial 5 would pass against the 2 now in the settings. The refusal names 6, which comes from
    // the record.
    EXPECT_EQ(Fetch(Signed(5)),
              "The manifest is older than the one already installed (serial 5, installed serial 6).");
    // A value that is no serial may hide any serial.
    const std::string error = Fetch(Signed(9, "/other.ini"), "/other.ini");
    // This address has no entry in the record, so its settings value "6x" is consulted. It is not
    // read as 6, and even serial 9 is refused.
    EXPECT_EQ(error,
              "The serial of the last accepted manifest in the settings "
              "(HKEY_CURRENT_USER\\Software\\Velquist\\AutoUpdate\\TavikPatch\\ManifestSerials) is damaged; "
              "updates stay refused until the settings are repaired or deleted.");
}

class PackageGuard : public Guard {
protected:
    // Downloads client.exe as the update does, against a manifest that declares body with its size and hash.
    std::string Download(const std::string& answer, const std::string& declared) {
        TMemIniFile manifest("");
        manifest.SetText("[Group (default)]\r\nclient.exe=" + std::to_string(declared.size()) +
                         ";1.0.0.0;client.exe\r\n[Hashes Group (default)]\r\nclient.exe=" +
                         ToHex(Sha256(declared)) + "\r\n");
        const std::string entry = manifest.ReadString("Group (default)", "client.exe", "");
        server.Add(answer);
        const auto check = PackageDownloadCheck(manifest, "(default)", "client.exe", entry);
        try {
            // The general limit is the largest possible number, which leaves the package check
            // alone to stop a download that is too long.
            DownloadToFile(http, server.Url("/files/client.exe"), dir.File("client.exe"),
                           std::numeric_limits<uint64_t>::max(), check.get());
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(PackageGuard, ADownloadReplacesTheFileOnlyWhenSizeAndHashMatch) {
    // Fourteen bytes, as is "the bad client", so that case can fail on the hash alone. The chunked
    // answer sends e (14 in hexadecimal) bytes and then one more. It has no Content-Length, so the
    // excess shows only while the body arrives.
    const std::string body = "the new client";
    const struct {
        const char* name;
        std::string answer;
        const char* error;
    } cases[] = {
        {"other bytes, same size", Ok("the bad client"),
         "The download of client.exe does not match the manifest."},
        {"longer", Ok(body + "!"), "The download of client.exe is larger than the manifest says."},
        {"much longer", Ok(body + std::string(1 << 20, 'x')),
         "The download of client.exe is larger than the manifest says."},
        {"shorter", Ok("the new"), "The download of client.exe is smaller than the manifest says."},
        {"chunked and longer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ne\r\nthe new client\r\n1\r\n!\r\n0\r\n\r\n",
         "The download of client.exe is larger than the manifest says."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Download(c.answer, body), c.error) << c.name;
        EXPECT_EQ(dir.Read("client.exe"), "installed") << c.name;
        EXPECT_EQ(Names(), (std::vector<std::string>{"MANIFEST.LST", "client.exe"})) << c.name;
    }
    // Runs last in the same folder, so it also shows that the refused downloads did not block a
    // correct one.
    EXPECT_EQ(Download(Ok(body), body), "");
    EXPECT_EQ(dir.Read("client.exe"), body);
}

TEST_F(PackageGuard, AnEndlessBodyIsStoppedOnceItPassesTheDeclaredSize) {
    TMemIniFile manifest("");
    manifest.SetText("[Hashes Group (default)]\r\nclient.exe=" + ToHex(Sha256("0123456789")) + "\r\n");
    server.AddStream([](std::string& piece) {
        // There is no Content-Length, and later pieces repeat the header text as plain body bytes.
        // The first piece alone carries 4096 bytes against the 10 declared, so a check made only
        // at the end of the body would not be reached.
        piece = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(4096, 'x');
        return true;
    });
    const auto check = PackageDownloadCheck(manifest, "(default)", "client.exe", "10;1;client.exe");
    EXPECT_THROW(DownloadToFile(http, server.Url("/endless"), dir.File("client.exe"),
                                std::numeric_limits<uint64_t>::max(), check.get()),
                 ETrustError);
    EXPECT_EQ(dir.Read("client.exe"), "installed");
}

TEST_F(PackageGuard, NoHashOrNoPlainSizeIsRefusedBeforeAnyRequest) {
    TMemIniFile manifest("");
    // Sixty-four hexadecimal digits are a well-formed SHA-256 value, while "abc" is not and is
    // treated like a missing one.
    manifest.SetText("[Hashes Group (default)]\r\nclient.exe=" + std::string(64, 'a') +
                     "\r\nshort.exe=abc\r\n");
    // The first two entries have a good size and fail on the hash. The last two have a good hash
    // and fail on the size: one begins with a $ sign, the other has no size field.
    const struct {
        std::string key, entry, error;
    } cases[] = {
        {"other.exe", "9;1;other.exe", "The manifest gives no checksum for other.exe."},
        {"short.exe", "9;1;short.exe", "The manifest gives no checksum for short.exe."},
        {"client.exe", "$9;1;client.exe", "The manifest gives no valid size for client.exe."},
        {"client.exe", "client.exe", "The manifest gives no valid size for client.exe."},
    };
    for (const auto& c : cases) {
        try {
            // The factory itself has to throw. The line after it is reached only when it does not.
            PackageDownloadCheck(manifest, "(default)", c.key, c.entry);
            ADD_FAILURE() << c.key << " accepted";
        } catch (const ETrustError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Group and file names are matched without regard to letter case.
    EXPECT_TRUE(PackageDownloadCheck(manifest, "(DEFAULT)", "CLIENT.EXE", "9;1;client.exe"));
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace

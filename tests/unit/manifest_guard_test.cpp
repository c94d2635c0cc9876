// The client's checks of signed manifests and of downloads, through DownloadToFile against a scripted
// server: what is refused leaves the file there untouched, what is accepted raises the stored serial.
#include "common/ConfigHome.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "ini/RegistryIniFile.h"
#include "net/Http.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestGuard.h"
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

std::string Manifest(const std::string& general) {
    return "[General]\r\n" + general + "\r\n[Groups]\r\n(default)=1\r\n";
}

class Guard : public testing::Test {
protected:
    void SetUp() override {
        SetBuiltInManifestKeysForTesting({key.Public});
        SetExecutableLocationForTesting(dir.Path(), "TavikPatch");
        dir.Write("MANIFEST.LST", "old manifest");
        dir.Write("client.exe", "installed");
    }
    void TearDown() override {
        SetBuiltInManifestKeysForTesting({});
        SetExecutableLocationForTesting("", "");
    }

    // Fetches a manifest answer into MANIFEST.LST as the scan does; the error text, or "" when accepted.
    std::string Fetch(const std::string& body, const std::string& url = "/tavik/beta/tavikversions.ini") {
        server.Add(Ok(body));
        const auto check = ManifestDownloadCheck(server.Url(url));
        EXPECT_TRUE(check);
        try {
            DownloadToFile(http, server.Url(url), dir.File("MANIFEST.LST"), 1 << 20, check.get());
        } catch (const ETrustError& e) {
            return e.what();
        }
        return "";
    }
    std::optional<uint64_t> Stored(const std::string& url = "/tavik/beta/tavikversions.ini") {
        return AcceptedManifestSerial(server.Url(url));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TConfigHome home;
    TTempDir dir;
    TScriptedHttpServer server;
    TIdHTTP http;
    TKeyPair key = GenerateKeyPair();
};

TEST_F(Guard, WithoutKeysNothingIsCheckedOrStored) {
    SetBuiltInManifestKeysForTesting({});
    TMemIniFile manifest("");
    EXPECT_FALSE(ManifestDownloadCheck(server.Url("/m")));
    EXPECT_FALSE(PackageDownloadCheck(manifest, "(default)", "client.exe", "9;1;client.exe"));
    EXPECT_FALSE(std::filesystem::exists(home.HivePath()));
}

TEST_F(Guard, ManifestsAreAcceptedOrRefusedBeforeTheyReplaceTheOldOne) {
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
    for (const auto& step : steps) {
        EXPECT_EQ(Fetch(step.body), step.error) << step.name;
        if (*step.error == '\0')
            installed = step.body;
        EXPECT_EQ(dir.Read("MANIFEST.LST"), installed) << step.name;
        EXPECT_EQ(Stored(), step.storedAfter) << step.name;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"MANIFEST.LST", "client.exe"})) << "no temporary file left";
    // Serials are kept per manifest URL, beside the dialog's settings under the program's key.
    EXPECT_EQ(Fetch(serial7, "/tavik/stable/tavikversions.ini"), "");
    EXPECT_EQ(Stored("/tavik/stable/tavikversions.ini"), 7u);
    TRegistryIniFile settings("Software\\Velquist\\AutoUpdate\\TavikPatch");
    EXPECT_EQ(settings.ReadString("ManifestSerials", server.Url("/tavik/beta/tavikversions.ini"), ""), "8");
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
            DownloadToFile(http, server.Url("/files/client.exe"), dir.File("client.exe"),
                           std::numeric_limits<uint64_t>::max(), check.get());
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(PackageGuard, ADownloadReplacesTheFileOnlyWhenSizeAndHashMatch) {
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
    EXPECT_EQ(Download(Ok(body), body), "");
    EXPECT_EQ(dir.Read("client.exe"), body);
}

TEST_F(PackageGuard, AnEndlessBodyIsStoppedOnceItPassesTheDeclaredSize) {
    TMemIniFile manifest("");
    manifest.SetText("[Hashes Group (default)]\r\nclient.exe=" + ToHex(Sha256("0123456789")) + "\r\n");
    server.AddStream([](std::string& piece) {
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
    manifest.SetText("[Hashes Group (default)]\r\nclient.exe=" + std::string(64, 'a') +
                     "\r\nshort.exe=abc\r\n");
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
            PackageDownloadCheck(manifest, "(default)", c.key, c.entry);
            ADD_FAILURE() << c.key << " accepted";
        } catch (const ETrustError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    EXPECT_TRUE(PackageDownloadCheck(manifest, "(DEFAULT)", "CLIENT.EXE", "9;1;client.exe"));
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace

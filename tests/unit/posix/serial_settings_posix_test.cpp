// Serials kept by earlier versions in the settings hive: a hive that cannot be read may hide one, so a
// client with keys that has no record yet refuses signed manifests, naming the hive; the dialog's own
// settings still fall back to their defaults.
#include "common/ConfigHome.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "net/Http.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestGuard.h"
#include "signing/SignatureLine.h"
#include "signing/TrustErrors.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::TConfigHome;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;

namespace {

// Damages the settings hive in two ways and tries to download a signed manifest each time: the
// download must be refused with the reason and leave no file. With the hive gone altogether, the
// same manifest is accepted and its serial recorded. That step has to come last, since the
// refusals depend on there being no record yet.
TEST(SerialsInTheHive, AnUnreadableHiveWithoutARecordRefusesAndNamesTheHive) {
    TConfigHome home;
    TTempDir dir;
    TScriptedHttpServer server;
    TIdHTTP http;
    const TKeyPair key = GenerateKeyPair();
    SetBuiltInManifestKeysForTesting({key.Public});
    SetExecutableLocationForTesting(dir.Path(), "TavikPatch");
    const std::string url = server.Url("/tavik/beta/tavikversions.ini");
    // Signed with the key whose public half was just built in, so the signature cannot be what
    // causes the refusal.
    const std::string manifest = SignText("[General]\r\nManifestURL=" + url + "\r\nSerial=1\r\n", key);
    auto fetch = [&] {
        server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", manifest));
        // Made anew for each attempt, after the hive was damaged.
        const auto check = ManifestDownloadCheck(url);
        try {
            DownloadToFile(http, url, dir.File("MANIFEST.LST"), 1 << 20, check.get());
        } catch (const ETrustError& e) {
            return std::string(e.what());
        }
        // Empty text means the manifest was accepted.
        return std::string();
    };
    const std::string hive = home.HivePath();
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string reason;
    } cases[] = {
        {"a line that does not parse",
         [&] { home.Write(home.HiveName, "Windows Registry Editor Version 5.00\n\nnonsense\n"); },
         "Registry file \"" + hive + "\" cannot be read (line 3); it was left unchanged"},
        {"a folder",
         [&] {
             // The previous case left a regular file under this name, which would block the
             // directory.
             std::filesystem::remove(hive);
             std::filesystem::create_directory(hive);
         },
         "Registry file \"" + hive + "\" cannot be read or written"},
    };
    std::filesystem::create_directories(std::filesystem::path(hive).parent_path());
    for (const auto& c : cases) {
        c.damage();
        EXPECT_EQ(fetch(),
                  "The settings that hold the serial of the last accepted manifest cannot be read (" +
                      c.reason + "); updates stay refused until the settings are repaired or deleted.")
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.File("MANIFEST.LST"))) << c.name;
    }
    // Also removes a directory, as long as it is empty. A missing hive, unlike an unreadable one,
    // hides no serial.
    std::filesystem::remove(hive);
    EXPECT_EQ(fetch(), "");
    EXPECT_EQ(AcceptedManifestSerial(url), 1u);
    // These settings outlive the test's own objects, so they are cleared for the tests that
    // follow.
    SetBuiltInManifestKeysForTesting({});
    SetExecutableLocationForTesting("", "");
}

} // namespace

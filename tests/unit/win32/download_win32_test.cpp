// DownloadToFile against files Windows holds: a file another program has open, and the running
// executable itself, which is set aside and replaced.
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "net/Http.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;

namespace {

// Runs DownloadToFile against files that Windows keeps in use, with a scripted server supplying
// the response. One test holds a file open under four share modes and expects an error with
// nothing changed. The other two work as a pair: the parent copies this test program, passes the
// server's URL through the environment variable named here, and starts the copy with a filter for
// the child test, which downloads over its own image. The parent then checks both files left
// behind and runs the cleanup of the next start.
const char* const ReplaceUrlVariable = "TAVIK_TEST_REPLACE_SELF_URL";

// Whatever the other opener shares (a C runtime's fopen shares reading and writing), the file is in use:
// the error comes before any request.
TEST(DownloadWindows, FileHeldOpenByAnotherProgramFailsNamingItAndStaysWhole) {
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                              DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        TTempDir dir;
        TScriptedHttpServer server;
        TIdHTTP http;
        dir.Write("client.dll", "in use");
        HANDLE held = CreateFileA(dir.File("client.dll").c_str(), GENERIC_READ | GENERIC_WRITE, share,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // Queued although no request is expected, so a download that wrongly went ahead would have
        // an answer to fetch and show up in the checks.
        server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "new"));
        try {
            DownloadToFile(http, server.Url("/f"), dir.File("client.dll"));
            ADD_FAILURE() << "no error, share mode " << share;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir.File("client.dll") + "\". " +
                                                 SysErrorMessage(ERROR_SHARING_VIOLATION))
                << "share mode " << share;
        }
        // Closed before the file is read back: under share mode 0 a second open would fail while
        // this handle exists.
        CloseHandle(held);
        EXPECT_EQ(server.Connections(), 0) << "share mode " << share;
        EXPECT_EQ(dir.Read("client.dll"), "in use");
        // A single entry shows that no partial or set-aside file was left beside the original.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

// Runs in a copy of this test program started by the test below: it downloads over its own image.
TEST(DownloadWindows, ChildReplacesItsOwnImage) {
    const char* url = std::getenv(ReplaceUrlVariable);
    if (url == nullptr)
        GTEST_SKIP() << "only run by RunningExecutableIsSetAsideAndRemovedAtTheNextStart";
    TIdHTTP http;
    DownloadToFile(http, url, ExecutableDirectory() + ExecutableFileName());
}

TEST(DownloadWindows, RunningExecutableIsSetAsideAndRemovedAtTheNextStart) {
    TTempDir dir;
    TScriptedHttpServer server;
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::filesystem::copy_file(self, dir.File("TavikPatch.exe"));
    const std::string image = dir.Read("TavikPatch.exe");
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "the new program"));
    // Set before CreateProcessA, because the child gets a copy of this environment when it starts.
    // It is cleared again afterwards so that the child test stays skipped in this process.
    SetEnvironmentVariableA(ReplaceUrlVariable, server.Url("/TavikPatch.exe").c_str());
    std::string commandLine =
        "\"" + dir.File("TavikPatch.exe") + "\" --gtest_filter=DownloadWindows.ChildReplacesItsOwnImage";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    // If the wait runs out, the exit code read below is STILL_ACTIVE, which is not 0, so a hanging
    // child fails the test.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetEnvironmentVariableA(ReplaceUrlVariable, nullptr);
    EXPECT_EQ(exitCode, 0u);
    // The exit code alone is not enough, since a skipped child test also ends with 0; the file
    // contents prove that the replacement happened.
    EXPECT_EQ(dir.Read("TavikPatch.exe"), "the new program");
    EXPECT_EQ(dir.Read("TavikPatch.exe.old"), image);

    // Points the cleanup at the copy's directory; otherwise it would look beside the running test
    // program.
    SetExecutableLocationForTesting(dir.Path(), "TavikPatch.exe");
    RemoveSetAsideExecutable();
    SetExecutableLocationForTesting("", "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("TavikPatch.exe.old")));
    EXPECT_EQ(dir.Read("TavikPatch.exe"), "the new program");
}

} // namespace

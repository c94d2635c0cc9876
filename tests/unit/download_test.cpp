// DownloadToFile against a scripted server, into a temporary directory.
#include "common/FileTime.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "net/Http.h"
#include "net/HttpDate.h"
#include "platform/Errors.h"

#include <ctime>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;
using testing::ElementsAre;
using testing::StartsWith;

namespace {

// Each test queues replies on the scripted server, downloads into its own temporary directory and
// then looks at the file, its time and the names beside it. Server, client and directory are new
// for each test.
class Download : public testing::Test {
protected:
    // The names in the directory, to see that no temporary file is left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns the message of EFCreateError. Another exception passes through and fails the test,
    // and the text for success does not match the expected prefix.
    std::string CreateError(const std::string& fileName) {
        try {
            DownloadToFile(http, server.Url("/f"), fileName);
        } catch (const EFCreateError& e) {
            return e.what();
        }
        return "no error";
    }

    TTempDir dir;
    TScriptedHttpServer server;
    TIdHTTP http;
};

TEST_F(Download, StampsTheFileWithLastModifiedTruncatedToEvenSeconds) {
    const char* lastModified = "Sun, 06 Nov 2011 08:49:37 GMT";
    server.Add(TScriptedHttpServer::Response(
        "HTTP/1.1 200 OK", std::string("Last-Modified: ") + lastModified + "\r\n", "content"));
    DownloadToFile(http, server.Url("/f"), dir.File("file.txt"));
    EXPECT_EQ(dir.Read("file.txt"), "content");
    EXPECT_EQ(FileAge(dir.File("file.txt")), DateTimeToFileDate(HttpDateToLocal(lastModified)));
    // The header's 37 seconds are odd and become 36, because file dates of this kind count in
    // steps of two seconds.
    EXPECT_EQ(test::LastWriteSeconds(dir.File("file.txt")), *ParseHttpDate(lastModified) - 1);
    EXPECT_THAT(Names(), ElementsAre("file.txt"));
}

TEST_F(Download, WithoutLastModifiedTheFileKeepsItsWritingTime) {
    dir.Write("file.txt", "old");
    // An old time on the replaced file, so that carrying it over to the new one would be noticed.
    FileSetDateByName(dir.File("file.txt"), DateTimeToFileDate({2001, 1, 1, 12, 0, 0}));
    // The Date header lies in 2011 and must not stand in for the missing Last-Modified.
    server.Add(
        TScriptedHttpServer::Response("HTTP/1.1 200 OK", "Date: Sun, 06 Nov 2011 08:49:37 GMT\r\n", "new"));
    const time_t before = time(nullptr);
    DownloadToFile(http, server.Url("/f"), dir.File("file.txt"));
    // Two seconds of slack, since a file time may be coarser than the clock.
    EXPECT_GE(test::LastWriteSeconds(dir.File("file.txt")), before - 2);
    EXPECT_EQ(dir.Read("file.txt"), "new");
}

// The system's wording differs between OSes; the file's name and the untouched state do not.
TEST_F(Download, FileThatCannotBeCreatedFailsBeforeAnyRequest) {
    dir.Write("readonly.txt", "keep");
    std::filesystem::permissions(dir.File("readonly.txt"),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::create_directory(dir.File("adir"));
    // Covers a missing directory with either separator, a read-only file and a name taken by a
    // directory. The message must repeat the name just as it was given.
    for (const std::string& name : {dir.File("missing/x.bin"), dir.File("missing\\x.bin"),
                                    dir.File("readonly.txt"), dir.File("adir")}) {
        const std::string prefix = "Cannot create file \"" + name + "\". ";
        const std::string error = CreateError(name);
        EXPECT_THAT(error, StartsWith(prefix));
        // Some wording of the system has to follow the prefix, whatever it says.
        EXPECT_GT(error.size(), prefix.size()) << error;
    }
    // The target is tried before the server is contacted, so a hopeless download costs no
    // transfer.
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(dir.Read("readonly.txt"), "keep");
    EXPECT_THAT(Names(), ElementsAre("adir", "readonly.txt"));
    // Windows does not delete a read-only file, so the right to write is given back before the
    // directory is cleaned up.
    std::filesystem::permissions(dir.File("readonly.txt"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(Download, FailedTransferLeavesTheOldFileAndNoTemporary) {
    dir.Write("file.txt", "old");
    // Promises 100 bytes and sends 9. The replies are used in order, so the first download meets
    // this one and the second the 404.
    server.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short", true);
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "missing"));
    EXPECT_THROW(DownloadToFile(http, server.Url("/f"), dir.File("file.txt")), EIdSocketError);
    EXPECT_THROW(DownloadToFile(http, server.Url("/f"), dir.File("file.txt")), EIdHTTPProtocolException);
    // The old content survives both failures: the target is replaced only by a complete download.
    EXPECT_EQ(dir.Read("file.txt"), "old");
    EXPECT_THAT(Names(), ElementsAre("file.txt"));
}

} // namespace

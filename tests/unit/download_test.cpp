// DownloadToFile against a scripted server, into a temporary directory.
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "platform/Errors.h"
#include "net/Http.h"
#include "net/HttpDate.h"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavik;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class Download : public testing::Test {
protected:
    // The names in the directory, to see that no temporary file is left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    mode_t Mode(const std::string& name) const {
        struct stat info {};
        EXPECT_EQ(stat(dir.File(name).c_str(), &info), 0);
        return info.st_mode & 07777;
    }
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
    struct stat info {};
    ASSERT_EQ(stat(dir.File("file.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, *ParseHttpDate(lastModified) - 1);
    EXPECT_THAT(Names(), ElementsAre("file.txt"));
}

TEST_F(Download, WithoutLastModifiedTheFileKeepsItsWritingTime) {
    dir.Write("file.txt", "old");
    FileSetDateByName(dir.File("file.txt"), DateTimeToFileDate({2001, 1, 1, 12, 0, 0}));
    server.Add(
        TScriptedHttpServer::Response("HTTP/1.1 200 OK", "Date: Sun, 06 Nov 2011 08:49:37 GMT\r\n", "new"));
    const time_t before = time(nullptr);
    DownloadToFile(http, server.Url("/f"), dir.File("file.txt"));
    struct stat info {};
    ASSERT_EQ(stat(dir.File("file.txt").c_str(), &info), 0);
    EXPECT_GE(info.st_mtime, before - 1);
    EXPECT_EQ(dir.Read("file.txt"), "new");
}

TEST_F(Download, FileThatCannotBeCreatedFailsBeforeAnyRequest) {
    dir.Write("readonly.txt", "keep");
    chmod(dir.File("readonly.txt").c_str(), 0444);
    std::filesystem::create_directory(dir.File("adir"));
    EXPECT_EQ(CreateError(dir.File("missing/x.bin")),
              "Cannot create file \"" + dir.File("missing/x.bin") + "\". No such file or directory");
    EXPECT_EQ(CreateError(dir.File("missing\\x.bin")),
              "Cannot create file \"" + dir.File("missing\\x.bin") + "\". No such file or directory");
    EXPECT_EQ(CreateError(dir.File("readonly.txt")),
              "Cannot create file \"" + dir.File("readonly.txt") + "\". Permission denied");
    EXPECT_EQ(CreateError(dir.File("adir")),
              "Cannot create file \"" + dir.File("adir") + "\". Is a directory");
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(dir.Read("readonly.txt"), "keep");
    EXPECT_THAT(Names(), ElementsAre("adir", "readonly.txt"));
}

TEST_F(Download, FailedTransferLeavesTheOldFileAndNoTemporary) {
    dir.Write("file.txt", "old");
    server.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short", true);
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "missing"));
    EXPECT_THROW(DownloadToFile(http, server.Url("/f"), dir.File("file.txt")), EIdSocketError);
    EXPECT_THROW(DownloadToFile(http, server.Url("/f"), dir.File("file.txt")), EIdHTTPProtocolException);
    EXPECT_EQ(dir.Read("file.txt"), "old");
    EXPECT_THAT(Names(), ElementsAre("file.txt"));
}

TEST_F(Download, ReplacingKeepsThePermissionBitsAndANewFileGetsTheDefault) {
    dir.Write("player", "old");
    chmod(dir.File("player").c_str(), 0750);
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "new player"));
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "fresh"));
    DownloadToFile(http, server.Url("/f"), dir.File("player"));
    DownloadToFile(http, server.Url("/f"), dir.Path() + "fresh.txt");
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode("player"), 0750u);
    EXPECT_EQ(Mode("fresh.txt"), 0666u & ~mask);
    EXPECT_EQ(dir.Read("player"), "new player");
}

TEST_F(Download, SymbolicLinkIsFollowedAndStays) {
    std::filesystem::create_directory(dir.File("real"));
    dir.Write("real/data.bin", "old");
    std::filesystem::create_symlink("real/data.bin", dir.File("link.bin"));
    std::filesystem::create_symlink("real/new.bin", dir.File("dangling.bin"));
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "new"));
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "created"));
    DownloadToFile(http, server.Url("/f"), dir.File("link.bin"));
    DownloadToFile(http, server.Url("/f"), dir.File("dangling.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin")));
    EXPECT_EQ(dir.Read("real/data.bin"), "new");
    EXPECT_EQ(dir.Read("real/new.bin"), "created");
}

TEST_F(Download, WriteFailureIsAnErrorAndLeavesNoTemporary) {
    dir.Write("file.txt", "old");
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", std::string(600 * 1024, 'x')));
    // A file size limit makes the disk "full" after 64 KiB.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        DownloadToFile(http, server.Url("/f"), dir.File("file.txt"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("Cannot write file \"" + dir.File("file.txt") + "\". File too large"));
    }
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(dir.Read("file.txt"), "old");
    EXPECT_THAT(Names(), ElementsAre("file.txt"));
}

} // namespace

// DownloadToFile where POSIX files differ from Windows ones: error texts, permission bits, symbolic links,
// a full disk, and a package directory only the files of which are writable.
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "net/Http.h"
#include "net/ResumableDownload.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavik;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Runs real downloads from a scripted local server into a temporary directory, then looks at what
// the file system holds. Loops over kept put the plain and the resumable download through the same
// expectations, both by way of Download. Answers are queued on the server before the call that
// consumes them, in the order of the calls. Tests about a directory without write permission run
// the download through AsUnprivilegedUser; what happens in there comes back as an exit code, and
// the parent then checks the files. TSmallDisk adds a nearly full file system for the last test.
class DownloadPosix : public testing::Test {
protected:
    std::vector<std::string> Names(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted for exact comparison.
        // Dot files are listed too, so a leftover temporary shows up.
        std::sort(names.begin(), names.end());
        return names;
    }
    mode_t Mode(const std::string& name) const {
        struct stat info {};
        EXPECT_EQ(stat(dir.File(name).c_str(), &info), 0);
        // Keeps the permission, set-id and sticky bits and drops the file type. If stat fails, the
        // zeroed struct gives 0.
        return info.st_mode & 07777;
    }
    std::string CreateError(const std::string& fileName, bool kept = false) {
        try {
            Download(fileName, kept);
        } catch (const EFCreateError& e) {
            // Only EFCreateError becomes text; another exception escapes and fails the test, and a
            // download that succeeds gives "no error", which matches no expected message.
            return e.what();
        }
        return "no error";
    }
    // The body of the next answer into fileName, plainly or (kept) as a signed download does, with a
    // kept part beside the file.
    void Download(const std::string& fileName, bool kept, uint64_t size = 0) {
        // Accepts whatever arrives: neither method throws, so the check can never be the reason a
        // download fails.
        struct TNoCheck : TDownloadCheck {
            void Write(const char*, std::size_t) override {}
            void Finish() override {}
        };
        if (!kept)
            return DownloadToFile(http, server.Url("/f"), fileName);
        // For "player" this is ".player.0.tavikpart" in the same directory.
        const std::string part = ExtractFilePath(fileName) + "." + ExtractFileName(fileName) + ".0.tavikpart";
        ResumableDownloadToFile(http, server.Url("/f"), fileName, size, part,
                                [] { return std::make_unique<TNoCheck>(); });
        // Reached only when the download succeeded, as a failure throws past it; by then the part
        // must be gone.
        EXPECT_FALSE(std::filesystem::exists(part)) << fileName;
    }

    TTempDir dir;
    TScriptedHttpServer server;
    TIdHTTP http;
};

TEST_F(DownloadPosix, CreateErrorsCarryTheSystemsText) {
    dir.Write("readonly.txt", "keep");
    chmod(dir.File("readonly.txt").c_str(), 0444);
    std::filesystem::create_directory(dir.File("adir"));
    // The second name has a backslash: the message must repeat the name just as the caller gave
    // it, although the system looks it up as a path into a missing directory.
    const struct {
        std::string Name, Cause;
    } cases[] = {
        {dir.File("missing/x.bin"), "No such file or directory"},
        {dir.File("missing\\x.bin"), "No such file or directory"},
        {dir.File("readonly.txt"), "Permission denied"},
        {dir.File("adir"), "Is a directory"},
    };
    for (const bool kept : {false, true})
        for (const auto& c : cases)
            EXPECT_EQ(CreateError(c.Name, kept), "Cannot create file \"" + c.Name + "\". " + c.Cause);
    // No answer was queued: a target that cannot be created has to be noticed before a connection
    // is made.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(DownloadPosix, ReplacingKeepsThePermissionBitsAndANewFileGetsTheDefault) {
    for (const bool kept : {false, true}) {
        dir.Write("player", "old");
        chmod(dir.File("player").c_str(), 0750);
        // The first pass leaves this file behind; without the removal the second pass would test a
        // replacement instead of a new file.
        std::filesystem::remove(dir.File("fresh.txt"));
        server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "new player"));
        server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "fresh"));
        Download(dir.File("player"), kept, 10);
        Download(dir.Path() + "fresh.txt", kept, 5);
        // umask can only be read by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the expected mode is 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(Mode("player"), 0750u) << kept;
        EXPECT_EQ(Mode("fresh.txt"), 0666u & ~mask) << kept;
        EXPECT_EQ(dir.Read("player"), "new player") << kept;
        EXPECT_THAT(Names(dir.Path()), ElementsAre("fresh.txt", "player")) << kept;
    }
}

TEST_F(DownloadPosix, SymbolicLinkIsFollowedAndStays) {
    for (const bool kept : {false, true}) {
        // Clears what the previous pass made, since creating an existing link fails. Removing a
        // link removes the link itself, not its target.
        std::filesystem::remove_all(dir.File("real"));
        std::filesystem::remove(dir.File("link.bin"));
        std::filesystem::remove(dir.File("dangling.bin"));
        std::filesystem::create_directory(dir.File("real"));
        dir.Write("real/data.bin", "old");
        std::filesystem::create_symlink("real/data.bin", dir.File("link.bin"));
        // Link targets are relative to the link's own directory. This one names a file that does
        // not exist yet, so the download has to create it through the link.
        std::filesystem::create_symlink("real/new.bin", dir.File("dangling.bin"));
        server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "new"));
        server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "created"));
        Download(dir.File("link.bin"), kept, 3);
        Download(dir.File("dangling.bin"), kept, 7);
        // A rename onto the link's own name would have put a regular file here and left
        // real/data.bin with its old content.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin"))) << kept;
        EXPECT_EQ(dir.Read("real/data.bin"), "new") << kept;
        EXPECT_EQ(dir.Read("real/new.bin"), "created") << kept;
    }
}

TEST_F(DownloadPosix, WriteFailureIsAnErrorAndLeavesNoTemporary) {
    dir.Write("file.txt", "old");
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", std::string(600 * 1024, 'x')));
    // A file size limit makes the disk "full" after 64 KiB.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, because a process without privileges can raise it again up
    // to the hard limit but could not restore a lowered hard limit.
    small.rlim_cur = 64 * 1024;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG, "File too large", instead of
    // killing the process.
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        DownloadToFile(http, server.Url("/f"), dir.File("file.txt"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("Cannot write file \"" + dir.File("file.txt") + "\". File too large"));
    }
    // The limit holds for the whole process, so it is lifted before other files are written.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(dir.Read("file.txt"), "old");
    EXPECT_THAT(Names(dir.Path()), ElementsAre("file.txt"));
}

// Runs body as the unprivileged user "nobody" in a child process; its exit code is the result. Only
// root can become another user; anyone else already is an unprivileged one and runs it in place.
int AsUnprivilegedUser(const std::function<int()>& body) {
    if (geteuid() != 0)
        return body();
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The groups go first: after setuid the process no longer has the right to change them.
        // Exit code 100 marks a failed switch.
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(100);
        // _exit skips the exit handlers and destructors the child inherited, which would otherwise
        // act on the parent's temporary directory. Only the low 8 bits of the result survive, so
        // bodies return small numbers.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 101 stands for a child that did not exit by itself, for example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// A shared install where only the files were made writable: the body waits elsewhere and replaces the
// file's content in place, only once it is complete.
TEST_F(DownloadPosix, WritableFileInAReadOnlyDirectoryIsReplacedInPlace) {
    if (geteuid() == 0 && getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "running as root without a user \"nobody\" to test as";
    const std::string package = dir.File("package");
    std::filesystem::create_directory(package);
    const std::string target = package + "/data.pak";
    dir.Write("package/data.pak", "old content that is longer");
    chmod(target.c_str(), 0666);
    // The user's own file, as only its owner may set its time.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(target.c_str(), getpwnam("nobody")->pw_uid, getpwnam("nobody")->pw_gid), 0);
    }
    // Without write permission here, no temporary can be created beside the target or renamed over
    // it. The outer directory is opened up so that the other user can reach this one.
    chmod(package.c_str(), 0555);
    chmod(dir.Path().c_str(), 0755);
    // Promises 100 bytes but carries only the 9 of "cut short".
    server.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short", true);
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK",
                                             "Last-Modified: Sun, 06 Nov 2011 08:49:36 GMT\r\n", "new"));
    const std::string url = server.Url("/f");
    const int result = AsUnprivilegedUser([&] {
        // Made inside the body, so that a forked child has a connection of its own and does not
        // share the fixture's client.
        TIdHTTP client;
        try {
            DownloadToFile(client, url, target);
            return 10; // a cut transfer must fail
        } catch (const EIdSocketError&) {
        }
        std::string error;
        try {
            DownloadToFile(client, url, target);
        } catch (const Exception& e) {
            // The failure is turned into an exit code, as a test failure recorded in a child
            // process would not reach the parent.
            error = e.what();
        }
        return error.empty() ? 0 : 11;
    });
    EXPECT_EQ(result, 0);
    // The new content is 3 bytes and the old one 26, so a missing truncation would leave the old
    // tail.
    EXPECT_EQ(dir.Read("package/data.pak"), "new");
    EXPECT_THAT(Names(package), ElementsAre("data.pak"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The Last-Modified time above in seconds since 1970: 15284 days * 86400 + 31776 seconds for
    // 08:49:36.
    EXPECT_EQ(info.st_mtime, 1320569376);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

// The cut transfer before it left the old content whole: checked on its own so the failure is clear.
TEST_F(DownloadPosix, CutTransferInAReadOnlyDirectoryLeavesTheFile) {
    if (geteuid() == 0 && getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "running as root without a user \"nobody\" to test as";
    const std::string package = dir.File("package");
    std::filesystem::create_directory(package);
    const std::string target = package + "/data.pak";
    dir.Write("package/data.pak", "old");
    chmod(target.c_str(), 0666);
    chmod(package.c_str(), 0555);
    chmod(dir.Path().c_str(), 0755);
    server.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short", true);
    const std::string url = server.Url("/f");
    const int result = AsUnprivilegedUser([&] {
        TIdHTTP client;
        try {
            DownloadToFile(client, url, target);
        } catch (const EIdSocketError&) {
            return 0;
        }
        // Getting here means the short body was taken for a complete one.
        return 10;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.Read("package/data.pak"), "old");
}

// A small file system of its own, unmounted (lazily) when the test ends; only root may mount one.
class TSmallDisk {
public:
    explicit TSmallDisk(const std::string& path) : FPath(path) {
        std::filesystem::create_directory(path);
        FMounted = mount("tavik-full-disk", path.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        // errno is read straight after mount, before another call can overwrite it; the skip
        // message shows it.
        FError = FMounted ? 0 : errno;
    }
    ~TSmallDisk() {
        if (FMounted)
            umount2(FPath.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return FMounted; }
    int Error() const { return FError; }
    // Fills the disk with one ballast file until only pages pages are free.
    void Fill(unsigned long pages) const {
        struct statvfs info {};
        ASSERT_EQ(statvfs(FPath.c_str(), &info), 0);
        std::FILE* ballast = std::fopen((FPath + "/ballast").c_str(), "wb");
        ASSERT_NE(ballast, nullptr);
        // With 239 blocks of 4096 bytes free and pages = 2, the ballast is 237 * 4096 = 970752
        // bytes. At least pages blocks must be free beforehand, as the subtraction is unsigned.
        const std::string zeros((info.f_bavail - pages) * info.f_frsize, '\0');
        EXPECT_EQ(std::fwrite(zeros.data(), 1, zeros.size(), ballast), zeros.size());
        std::fclose(ballast);
    }

private:
    std::string FPath;
    bool FMounted = false;
    int FError = 0;
};

// A shared install on a full disk: a download and the installed-files list that no longer fit are
// refused before either file is touched (their space is taken first), with the system's cause.
TEST_F(DownloadPosix, FullDiskUnderAReadOnlyDirectoryLeavesTheFiles) {
    if (geteuid() != 0 || getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "mounting a small disk needs root, and a user \"nobody\" to test as";
    const std::string package = dir.File("package");
    // Mounted before the files are written, since a later mount would hide them, and unmounted
    // before the fixture deletes its directory.
    TSmallDisk disk(package);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.Error());
    const std::string oldData(64 * 1024, 'o'), oldList = "[Groups]\r\n(default)=1\r\n\r\n";
    for (const auto& [name, content] : {std::pair{"data.pak", oldData}, std::pair{"FILES.LST", oldList}}) {
        dir.Write("package/" + std::string(name), content);
        ASSERT_EQ(chown((package + "/" + name).c_str(), getpwnam("nobody")->pw_uid, 0), 0);
    }
    // Comes after the old files are in place. With 4 KiB pages 8 KiB stay free, while the download
    // needs 136 KiB more than the old data and the 16 KiB list three pages more than the old one.
    disk.Fill(2);
    chmod(package.c_str(), 0555);
    chmod(dir.Path().c_str(), 0755);
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", std::string(200 * 1024, 'n')));
    const std::string url = server.Url("/f"), data = package + "/data.pak", list = package + "/FILES.LST";
    const int result = AsUnprivilegedUser([&] {
        const std::string noSpace = "\". No space left on device";
        int failures = 0;
        try {
            TIdHTTP client;
            DownloadToFile(client, url, data);
        } catch (const Exception& e) {
            // Adds 1 only for the exact message, so the exit code tells how many matched: 10 for
            // none, 11 for one, 0 for both.
            failures += std::string(e.what()) == "Cannot write file \"" + data + noSpace;
        }
        try {
            WriteWholeFileAtomically(list, std::string(16 * 1024, 'x'));
        } catch (const EFCreateError& e) {
            failures += std::string(e.what()) == "Cannot write file \"" + list + noSpace;
        }
        return failures == 2 ? 0 : 10 + failures;
    });
    EXPECT_EQ(result, 0);
    // Compared inside EXPECT_TRUE so that a failure does not print 64 KiB of data.
    EXPECT_TRUE(dir.Read("package/data.pak") == oldData) << "data.pak was changed";
    EXPECT_EQ(dir.Read("package/FILES.LST"), oldList);
    EXPECT_THAT(Names(package), ElementsAre("FILES.LST", "ballast", "data.pak"));
}

} // namespace

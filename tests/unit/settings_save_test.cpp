// Saving a plain ini or XML settings file replaces it whole: two programs saving at once leave one of the
// versions they wrote, a failed save leaves the old file, and no temporary file stays behind.
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "settings/JXMLIni.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A file name and the way to open a store on it. Each test runs through both kinds, so the ini and
// the XML store are held to the same rules.
struct TStoreKind {
    const char* FileName;
    std::function<std::unique_ptr<TCustomIniFile>(const std::string&)> Open;
};

const TStoreKind Kinds[] = {
    {"settings.ini", [](const std::string& path) { return std::make_unique<TMemIniFile>(path); }},
    {"settings.xml", [](const std::string& path) { return std::make_unique<TXMLIniFile>(path); }},
};

// A version large enough that writing it takes more than one system call, marked at both ends so that
// a cut one shows.
const std::string Padding(16 * 1024, 'x');
// Gives, for example, <first-12xxx...x>. Writer and round are in the text, so the file left at the
// end can be traced to one particular save.
std::string Version(const std::string& writer, int round) {
    return "<" + writer + "-" + std::to_string(round) + Padding + ">";
}
// A text cut short lacks the closing bracket, and one with a gap or foreign bytes inside the
// padding lacks the unbroken run of 16384 x. The size check asks for something besides brackets
// and padding.
bool IsWholeVersion(const std::string& text) {
    return text.size() > Padding.size() + 2 && text.front() == '<' && text.back() == '>' &&
           text.find(Padding) != std::string::npos;
}

// The order of a directory listing is unspecified, so a caller expecting more than one name has to
// compare without order.
std::vector<std::string> DirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// One complete save: open, change, write out. WriteString alone is not taken to reach the disk;
// UpdateFile is the step whose failure the tests below look for.
void Save(const TStoreKind& kind, const std::string& path, const std::string& value) {
    std::unique_ptr<TCustomIniFile> store = kind.Open(path);
    store->WriteString("S", "v", value);
    store->UpdateFile();
}

TEST(SettingsSave, TwoWritersAtOnceLeaveOneWholeVersion) {
    constexpr int Rounds = 150;
    for (const TStoreKind& kind : Kinds) {
        test::TTempDir dir;
        const std::string path = dir.File(kind.FileName);
        // Gives the writers something to find. Without it the first read would return the empty
        // default, which is no whole version and would be counted as damage.
        Save(kind, path, Version("start", 0));
        std::atomic<int> damaged{0};
        // Each writer, as a program would, opens the store afresh, reads what is there and saves its own.
        auto writer = [&](const std::string& name) {
            for (int round = 0; round < Rounds; ++round) {
                // Exceptions have to be caught inside the thread, since one that leaves a thread's
                // function ends the whole program. A save that throws is counted here just like a
                // read that does.
                try {
                    std::unique_ptr<TCustomIniFile> store = kind.Open(path);
                    if (!IsWholeVersion(store->ReadString("S", "v", "")))
                        ++damaged;
                    store->WriteString("S", "v", Version(name, round));
                    store->UpdateFile();
                } catch (const Exception&) {
                    ++damaged; // an unreadable file
                }
            }
        };
        std::thread first(writer, "first");
        std::thread second(writer, "second");
        // Both threads must have ended before the count and the file are looked at; they also use
        // dir, path and damaged by reference.
        first.join();
        second.join();
        EXPECT_EQ(damaged, 0) << kind.FileName;
        const std::string last = kind.Open(path)->ReadString("S", "v", "");
        // Each writer's round 149 comes after all its own earlier ones, so whichever save was last
        // overall must be one of these two. Which one is left open.
        EXPECT_TRUE(last == Version("first", Rounds - 1) || last == Version("second", Rounds - 1))
            << kind.FileName;
        EXPECT_THAT(DirectoryEntries(dir.Path()), ElementsAre(kind.FileName));
    }
}

TEST(SettingsSave, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    for (const TStoreKind& kind : Kinds) {
        test::TTempDir dir;
        const std::string path = dir.File(kind.FileName);
        Save(kind, path, "old");
        const std::string old = dir.Read(kind.FileName);
        // Takes away every write permission. On POSIX systems replacing a file by renaming needs
        // write access to the folder only, so a save working that way has to respect the file's
        // own permission by itself.
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        EXPECT_THROW(Save(kind, path, "new"), Exception) << kind.FileName << ": a read-only file";
        EXPECT_EQ(dir.Read(kind.FileName), old);

        // A folder standing where the file should go is the second way to fail. It must stay
        // empty, and the listing below must show no temporary file beside it.
        const std::string directory = dir.File("taken");
        fs::create_directory(directory);
        EXPECT_THROW(Save(kind, directory, "new"), Exception)
            << kind.FileName << ": a directory in its place";
        EXPECT_TRUE(fs::is_empty(directory));
        EXPECT_THAT(DirectoryEntries(dir.Path()), testing::UnorderedElementsAre(kind.FileName, "taken"));
    }
}

TEST(SettingsSave, ReplacedFileKeepsItsPermissionsAndItsLink) {
    for (const TStoreKind& kind : Kinds) {
        test::TTempDir dir;
        const std::string path = dir.File(kind.FileName);
        Save(kind, path, "1");
        // Owner-only access differs from what a new file usually gets, so a replacement created
        // with default permissions would show.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        // Read back, not assumed, because a system may not keep exactly the bits that were asked
        // for.
        const fs::perms before = fs::status(path).permissions();
        Save(kind, path, "2");
        EXPECT_EQ(fs::status(path).permissions(), before) << kind.FileName;

        const std::string link = dir.File("link");
        std::error_code error;
        fs::create_symlink(path, link, error);
        if (error)
            continue; // a system that lets this user make no links
        // Saving through the link must change the file it points to. Renaming a new file over the
        // link would turn it into a plain file and leave the old 2 at path, so both are checked.
        Save(kind, link, "3");
        EXPECT_TRUE(fs::is_symlink(link)) << kind.FileName;
        EXPECT_EQ(kind.Open(path)->ReadString("S", "v", ""), "3") << kind.FileName;
    }
}

} // namespace
} // namespace tavik

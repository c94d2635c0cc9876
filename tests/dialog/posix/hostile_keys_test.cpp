// POSIX paths (absolute "/" keys, "/tmp", symbolic links). The Windows key rules have their own table
// (tests/unit/win32/package_paths_win32_test.cpp); under Wine a walk outside the package follows drive links.
// Manifest keys written to escape the package directory: a key with a ".." part is never counted or
// touched; every other key lands inside the package directory or fails with the file error.
#include "dialog/DialogFixture.h"

#include "common/TreeSnapshot.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

enum class TFate {
    Refused, // never counted, downloaded or removed, and no line for it
    Inside,  // downloaded to or removed from Landing, inside the package directory
    Failed   // counted, then the download fails with the file error; a removal finds nothing
};

// In keys and paths, {OUT} is the directory around the package (with "/"), {OUTB} the same with "\",
// {TMP} the name of a canary file in /tmp.
struct TKeyCase {
    const char* Name;
    std::string Key;
    TFate Fate;
    std::string Landing; // Inside: the file's native path relative to the package directory
    std::string Victim;  // Refused: the file the key would reach, relative to {OUT}; may be empty
};

void PrintTo(const TKeyCase& row, std::ostream* out) {
    *out << row.Name;
}

std::string Repeat(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

const std::vector<TKeyCase>& KeyCases() {
    static const std::vector<TKeyCase> cases = {
        {"ParentFirst", "..\\canary.txt", TFate::Refused, "", "canary.txt"},
        {"ParentFirstSlash", "../canary.txt", TFate::Refused, "", "canary.txt"},
        {"ParentInside", "a\\..\\..\\canary.txt", TFate::Refused, "", "canary.txt"},
        {"ParentInsideSlash", "a/../../canary.txt", TFate::Refused, "", "canary.txt"},
        {"ParentMixed", "a/..\\../canary.txt", TFate::Refused, "", "canary.txt"},
        {"ParentAfterBlank", " ..\\canary.txt", TFate::Refused, "", "canary.txt"},
        {"ParentLast", "a\\..", TFate::Refused, "", ""},
        {"ParentAlone", "..", TFate::Refused, "", ""},
        {"ParentStayingInside", "a\\..\\b.txt", TFate::Refused, "", "pkg/b.txt"},
        {"ParentToTmp", Repeat("..\\", 12) + "tmp\\{TMP}", TFate::Refused, "", ""},
        {"AbsoluteSlash", "{OUT}canary.txt", TFate::Inside, "{OUT}canary.txt", ""},
        {"AbsoluteBackslash", "{OUTB}canary.txt", TFate::Inside, "{OUT}canary.txt", ""},
        {"AbsoluteTmp", "/tmp/{TMP}", TFate::Inside, "tmp/{TMP}", ""},
        {"DriveRelative", "C:x.txt", TFate::Inside, "C:x.txt", ""},
        {"DriveAbsolute", "C:\\x.txt", TFate::Inside, "C:/x.txt", ""},
        {"Share", "\\\\host\\share\\x.txt", TFate::Inside, "host/share/x.txt", ""},
        {"TrailingDot", "x.txt.", TFate::Inside, "x.txt.", ""},
        {"TrailingDots", "x...", TFate::Inside, "x...", ""},
        {"TrailingBlanks", "x.txt \t", TFate::Inside, "x.txt", ""},
        {"ParentWithBlank", "a\\.. \\x.txt", TFate::Inside, "a/.. /x.txt", ""},
        {"ThreeDots", "...\\x.txt", TFate::Inside, ".../x.txt", ""},
        {"ControlCharacters", "c\x01\x07\x1b[2J.txt", TFate::Inside, "c\x01\x07\x1b[2J.txt", ""},
        {"LongestName", std::string(255, 'n'), TFate::Inside, std::string(255, 'n'), ""},
        {"NameTooLong", std::string(300, 'n'), TFate::Failed, "", ""},
        {"PathTooLong", Repeat(std::string(200, 'd') + "\\", 25) + "x.txt", TFate::Failed, "", ""},
        {"ExistingDirectory", "sub", TFate::Failed, "", ""},
        {"PackageDirectory", ".", TFate::Failed, "", ""},
    };
    return cases;
}

// The key as the ini reader gives it back: blanks and control characters at either end dropped.
std::string Trimmed(const std::string& key) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t begin = 0, end = key.size();
    while (begin < end && blank(key[begin]))
        ++begin;
    while (end > begin && blank(key[end - 1]))
        --end;
    return key.substr(begin, end - begin);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class THostileBase : public TDialogTest {
protected:
    void SetUp() override {
        TDialogTest::SetUp();
        Pkg = Outer.File("pkg/");
        fs::create_directory(Pkg);
        SetExecutableLocationForTesting(Pkg, "TavikPatch");
        Outer.Write("canary.txt", "canary");
        WriteFile(TmpCanary, "canary");
        WriteFile(Pkg + "sub/keep.txt", "kept");
    }
    void TearDown() override {
        std::remove(TmpCanary.c_str());
        TDialogTest::TearDown();
    }

    std::string Expand(std::string text) const {
        std::string outB = Outer.Path();
        std::replace(outB.begin(), outB.end(), '/', '\\');
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"{OUTB}", outB},
                                          {"{OUT}", Outer.Path()},
                                          {"{TMP}", TmpName}})
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        return text;
    }
    // The package directory's own copy of an absolute landing path.
    std::string Landing(const TKeyCase& row) const {
        const std::string landing = Expand(row.Landing);
        return Pkg + (landing.starts_with("/") ? landing.substr(1) : landing);
    }
    // A manifest with one pending file, so that the update runs, and the key under test.
    void Serve(const std::string& keyLine) {
        Server.Add(Ok("[General]\r\nBaseURL=" + Server.Url("/files/") +
                      "\r\n[Groups]\r\n(default)=1\r\n[Group (default)]\r\npending.txt=1;1;pending.txt\r\n" +
                      keyLine + "\r\n"));
        Server.Add(Ok("P"));
    }
    std::map<std::string, std::string> Outside() const { return SnapshotTree(Outer.Path(), "pkg"); }

    TTempDir Outer;
    std::string Pkg;
    const std::string TmpName = "tavik-canary-" + std::to_string(getpid()) + ".txt";
    const std::string TmpCanary = "/tmp/" + TmpName;
};

class THostileKeys : public THostileBase, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(THostileKeys, DownloadStaysInsideOrIsRefused) {
    const TKeyCase& row = GetParam();
    const std::string key = Expand(row.Key), shown = Trimmed(key);
    Serve(key + "=7;1;hostile.bin");
    Server.Add(Ok("HOSTILE"));
    const auto outside = Outside();
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    EXPECT_EQ(dialog.UpdateSize(), row.Fate == TFate::Refused ? 1 : 8) << "a refused key is not counted";
    Press("btnUpdate");

    EXPECT_EQ(Outside(), outside) << "nothing outside the package directory changed";
    EXPECT_EQ(ReadFile(TmpCanary), "canary");
    EXPECT_EQ(ReadFile(Pkg + "sub/keep.txt"), "kept");
    const std::string line = "Downloading " + shown + "...\r\n";
    switch (row.Fate) {
    case TFate::Refused:
        EXPECT_THAT(ErrorTexts(), IsEmpty());
        EXPECT_TRUE(dialog.Transcript().ends_with("=\r\nDownloading pending.txt...\r\nDone.\r\n"));
        EXPECT_EQ(Server.Requests().size(), 2u) << "the key's file is never asked for";
        break;
    case TFate::Inside:
        EXPECT_THAT(ErrorTexts(), IsEmpty());
        EXPECT_THAT(dialog.Transcript(), HasSubstr(line));
        EXPECT_EQ(ReadFile(Landing(row)), "HOSTILE");
        break;
    case TFate::Failed:
        ASSERT_EQ(ErrorTexts().size(), 1u);
        EXPECT_THAT(ErrorTexts()[0], StartsWith("Cannot create file \"" + Pkg + shown + "\". "));
        EXPECT_TRUE(dialog.Transcript().ends_with(line));
        break;
    }
    EXPECT_THAT(PartialFiles(SnapshotTree(Pkg)), IsEmpty());
}

TEST_P(THostileKeys, RemovalStaysInsideOrIsRefused) {
    const TKeyCase& row = GetParam();
    const std::string key = Expand(row.Key), shown = Trimmed(key);
    if (row.Fate == TFate::Inside)
        WriteFile(Landing(row), "victim");
    if (!row.Victim.empty() && !FileExists(Outer.File(row.Victim)))
        WriteFile(Outer.File(row.Victim), "victim");
    const std::string victim = row.Victim.empty() ? "" : ReadFile(Outer.File(row.Victim));
    Serve(key + "=");
    const auto outside = Outside();
    TfrmUpdater& dialog = OpenDialog();
    Press("btnScan");
    EXPECT_EQ(dialog.UpdateSize(), 1);
    Press("btnUpdate");

    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_EQ(Outside(), outside) << "nothing outside the package directory changed";
    EXPECT_EQ(ReadFile(TmpCanary), "canary");
    EXPECT_EQ(ReadFile(Pkg + "sub/keep.txt"), "kept");
    if (row.Fate == TFate::Inside) {
        EXPECT_FALSE(fs::exists(Landing(row)));
        EXPECT_THAT(dialog.Transcript(), HasSubstr("Removing " + shown + "...\r\n"));
    } else {
        EXPECT_THAT(dialog.Transcript(), Not(HasSubstr("Removing ")));
        if (!row.Victim.empty()) {
            EXPECT_EQ(ReadFile(Outer.File(row.Victim)), victim);
            EXPECT_FALSE(victim.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, THostileKeys, ::testing::ValuesIn(KeyCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A symbolic link the user made inside the package directory is followed, as any program would; it is
// the only way a key reaches outside, and a withdrawn link loses the link, never its target.
class TUserLinks : public THostileBase {};

TEST_F(TUserLinks, DownloadsWriteThroughTheLinkAndRemovalDropsTheLinkOnly) {
    Outer.Write("canary.txt", "old");
    fs::create_directory(Outer.File("elsewhere"));
    Outer.Write("elsewhere/kept.txt", "kept");
    try {
        fs::create_symlink(Outer.File("canary.txt"), Pkg + "link.txt");
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "this system lets no ordinary user make symbolic links: " << error.what();
    }
    fs::create_directory_symlink(Outer.File("elsewhere"), Pkg + "linkdir");
    fs::create_symlink(Outer.File("elsewhere/kept.txt"), Pkg + "gone.txt");
    Serve("link.txt=3;1;a\r\nlinkdir\\new.txt=3;1;b\r\ngone.txt=");
    Server.Add(Ok("NEW"));
    Server.Add(Ok("TWO"));
    auto expected = Outside();
    OpenDialog();
    Press("btnScan");
    Press("btnUpdate");

    EXPECT_THAT(ErrorTexts(), IsEmpty());
    EXPECT_EQ(Outer.Read("canary.txt"), "NEW");
    EXPECT_EQ(Outer.Read("elsewhere/new.txt"), "TWO");
    EXPECT_TRUE(fs::is_symlink(Pkg + "link.txt")) << "the link itself stays a link";
    EXPECT_FALSE(fs::exists(fs::symlink_status(Pkg + "gone.txt")));
    auto outside = Outside();
    EXPECT_EQ(outside.erase("canary.txt") + outside.erase("elsewhere/new.txt"), 2u);
    EXPECT_EQ(expected.erase("canary.txt"), 1u);
    EXPECT_EQ(outside, expected) << "nothing else outside changed; the withdrawn link's target is kept";
}

} // namespace
} // namespace tavik::test

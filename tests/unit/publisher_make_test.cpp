// TavikPublish make: the exact manifest of a small tree, the same bytes every time, and the refusals that
// keep a manifest from meaning something else to the client than the publisher meant.
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "signing/Sha256.h"
#include "updater/UpdateUtils.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tavik;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

using TRun = tavik::test::TPublisherRun;
using tavik::test::Publish;

// Runs the publisher's make command through Publish on small trees in a temporary folder and
// checks exit codes, messages and manifest bytes. Tests of the full tree take their command from
// Args, adjust it by position or option name, and read the result back through Manifest. Sizes and
// hashes that the expected text does not spell out are worked out from the files by Copy, Plain or
// Sha256. Other tests pass their own arguments without --out and read the manifest from the run's
// output. The last test covers the exit codes and help of the command line as a whole.
class Make : public testing::Test {
protected:
    // Each file stands for one case: client.exe has a version resource, readme.txt shrinks under
    // gzip, the space and "#" in my file#1.txt need escaping in a URL, and Extras is a second
    // group. The 16 bytes of world.dat and theme.ogg and the 2 of my file#1.txt cannot shrink,
    // since a gzip header and trailer alone take 18, so they are offered plain. The exact manifest
    // test spells out their sizes and hashes, so a change of content here has to be carried over
    // there.
    void SetUp() override {
        dir.Put("tree/(default)/client.exe", ReadFile(TAVIK_PE_FIXTURES_DIR "/version-1205.exe"));
        dir.Put("tree/(default)/data/maps/world.dat", "TAVIK WORLD MAP\n");
        dir.Put("tree/(default)/my file#1.txt", "x\n");
        dir.Put("tree/(default)/readme.txt", Repeat("tavik ", 2000));
        dir.Put("tree/Extras/music/theme.ogg", "OggS demo theme\n");
        // A note lies at the path of its file in the tree with ".txt" added. This one tries the
        // edge cases of its lines: the empty line in the middle is kept as a bare "=", the blanks
        // and the carriage return around "Faster loading" are trimmed, and the empty line at the
        // end is dropped.
        dir.Put("notes/(default)/data/maps/world.dat.txt", "New northern coast\n\n  Faster loading  \r\n\n");
        // old.dll is gone, with the copy a client saved; world.dat is no longer offered compressed (its copy
        // goes), readme.txt still is (its copy stays); "..\evil" names no package file.
        dir.Put("previous.ini",
                "[General]\r\nSerial=41\r\n[Group (default)]\r\nold.dll=10;1.0.0.0;old.dll.gz\r\n"
                "client.exe=1;1.2.0.4;client.exe\r\ndata\\maps\\world.dat=9;1;world.dat.gz\r\n"
                "readme.txt=1;1;readme.txt.gz\r\n..\\evil=\r\n[Group Gone]\r\nx=1;1;x\r\n");
    }

    // make into the upload folder out; the manifest is read from there.
    std::vector<std::string> Args(const std::string& out = "up") const {
        // Tests rely on the order of this list: one overwrites element 2, the value of --out, and
        // another inserts options right after "make". The tree folder has to stay last, as the one
        // argument without an option name. Serial and expiry do not depend on the clock, since the
        // first follows Serial=41 of previous.ini and the second is given.
        return {"make",
                "--out",
                dir.File(out),
                "--base-url",
                "http://h/tavik/",
                "--group-base-url",
                "Extras=http://h/extras/",
                "--patch-command",
                "unpack.sh",
                "--gzip",
                "--previous",
                dir.File("previous.ini"),
                "--notes",
                dir.File("notes"),
                "--version",
                "data/maps/world.dat=2026-12-01",
                "--default-version",
                "0.0.0.1",
                "--expires",
                "2030-01-01T00:00:00Z",
                "--manifest-url",
                "http://h/tavik/beta/tavikversions.ini",
                dir.File("tree")};
    }

    // Binary mode keeps the bytes of the executable as they are on platforms that translate line
    // ends. A file that cannot be opened gives an empty string, not an error.
    static std::string ReadFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static std::string Repeat(const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += text;
        return result;
    }
    // "size;hash" of a gzip copy the tool wrote, after checking it unpacks to the original and lies in the
    // folder named by its hash.
    std::pair<std::string, std::string> Copy(const std::string& name, const std::string& folder) const {
        std::string copy;
        // The folder of a copy is named by a hash not known beforehand, so the search goes by file
        // name through everything below. The last match wins, so a name may occur only once under
        // the folder passed in.
        for (const auto& entry : fs::recursive_directory_iterator(dir.File(folder)))
            if (entry.path().filename() == fs::path(name).filename().string() + ".gz")
                copy = entry.path().string();
        // The shell reports the status of the last command of a pipe, so cmp decides. When the
        // search found no copy, gzip delivers no bytes and cmp fails against an original that is
        // not empty. The quotes are needed for the parentheses in "(default)", which the shell
        // would otherwise take as syntax.
        const std::string command = "gzip -dc '" + copy + "' | cmp -s - '" + dir.File(name) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        uint64_t size = 0;
        const std::string hash = ToHex(Sha256OfFile(copy, &size));
        // The folder carries the hash of the compressed bytes, not of the original, because those
        // are the bytes found at that URL.
        EXPECT_EQ(fs::path(copy).parent_path().filename().string(), hash) << copy;
        return {std::to_string(size), hash};
    }
    std::string Manifest(const std::string& out = "up") const {
        return dir.Read(out + "/tavik/beta/tavikversions.ini");
    }

    // "size;hash" of a plain file, as the contents section writes it.
    std::string Plain(const std::string& name) const {
        uint64_t size = 0;
        const std::string hash = ToHex(Sha256OfFile(dir.File(name), &size));
        return std::to_string(size) + ";" + hash;
    }

    // googletest builds a new fixture object for each test, so the tests can reuse names such as
    // "up" or "tree" without meeting each other's files.
    TTempDir dir;
};

// Compares the whole manifest as one text, so the order of sections and keys, the empty lines and
// the CRLF line ends are all part of what is checked.
TEST_F(Make, WritesTheExactManifestOfASmallTree) {
    const TRun run = Publish(Args());
    ASSERT_EQ(run.Code, 0) << run.Err;
    // The sizes and hashes of the two copies are read back from the upload folder, so the expected
    // text does not depend on the exact output of the compressor.
    const auto [clientSize, clientHash] = Copy("tree/(default)/client.exe", "up/tavik/(default)");
    const auto [readmeSize, readmeHash] = Copy("tree/(default)/readme.txt", "up/tavik/(default)");
    EXPECT_FALSE(fs::exists(dir.File("up/tavik/(default)/data/maps/" + std::string(64, '0'))));
    // Serial is 41 + 1 = 42. An empty value marks a file to be removed: old.dll and its copy, and
    // world.dat.gz because world.dat is now plain, while readme.txt.gz gets no such line as it is
    // still offered. The group Gone of the previous manifest leaves no trace. Hashes are those of
    // the bytes offered, so for a copy the Contents section adds size and hash of the unpacked
    // file, 6 * 2000 = 12000 for readme.txt. Locations in Extras lack the group folder, since that
    // group has a base URL of its own.
    EXPECT_EQ(Manifest(),
              "[General]\r\n"
              "BaseURL=http://h/tavik/\r\n"
              "Extras_BaseURL=http://h/extras/\r\n"
              "PatchCommand=unpack.sh\r\n"
              "Serial=42\r\n"
              "Expires=2030-01-01T00:00:00Z\r\n"
              "ManifestURL=http://h/tavik/beta/tavikversions.ini\r\n"
              "\r\n"
              "[Groups]\r\n"
              "(default)=1\r\n"
              "Extras=0\r\n"
              "\r\n"
              "[Group (default)]\r\n"
              "client.exe=" +
                  clientSize + ";1.2.0.5;(default)/" + clientHash +
                  "/client.exe.gz\r\n"
                  "data\\maps\\world.dat=16;2026-12-01;(default)/data/maps/"
                  "58aaf7f73d4211746c56c2f4009f6a0cbbed2a4534acacb319f75860e320bc8b/world.dat\r\n"
                  "data\\maps\\world.dat.gz=\r\n"
                  "my file#1.txt=2;0.0.0.1;(default)/"
                  "73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac/my%20file%231.txt\r\n"
                  "old.dll=\r\n"
                  "old.dll.gz=\r\n"
                  "readme.txt=" +
                  readmeSize + ";0.0.0.1;(default)/" + readmeHash +
                  "/readme.txt.gz\r\n"
                  "\r\n"
                  "[Hashes Group (default)]\r\n"
                  "client.exe=" +
                  clientHash +
                  "\r\n"
                  "data\\maps\\world.dat=58aaf7f73d4211746c56c2f4009f6a0cbbed2a4534acacb319f75860e320bc8b\r\n"
                  "my file#1.txt=73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac\r\n"
                  "readme.txt=" +
                  readmeHash +
                  "\r\n"
                  "\r\n"
                  "[Contents Group (default)]\r\n"
                  "client.exe=" +
                  Plain("tree/(default)/client.exe") +
                  "\r\n"
                  "readme.txt=12000;" +
                  ToHex(Sha256(Repeat("tavik ", 2000))) +
                  "\r\n"
                  "\r\n"
                  "[Update (default) data\\maps\\world.dat]\r\n"
                  "New northern coast=\r\n"
                  "=\r\n"
                  "Faster loading=\r\n"
                  "\r\n"
                  "[Group Extras]\r\n"
                  "music\\theme.ogg=16;0.0.0.1;music/"
                  "f57edaef62cea447074a8e3b7e79bb9a9cfd80abf25a2b4716b06bbf017bf25f/theme.ogg\r\n"
                  "\r\n"
                  "[Hashes Group Extras]\r\n"
                  "music\\theme.ogg=f57edaef62cea447074a8e3b7e79bb9a9cfd80abf25a2b4716b06bbf017bf25f\r\n"
                  "\r\n");
    // A key that leads out of the package folder is dropped with a message and does not fail the
    // run, whose exit code was 0 above.
    EXPECT_NE(run.Err.find("the previous key \"..\\evil\" is left out"), std::string::npos) << run.Err;

    // The client's own reader reads back exactly what was written; the release keeps it for good too.
    TMemIniFile ini("");
    ini.SetText(Manifest());
    // Reading and writing again must not lose the lines a reader could easily drop or reshape,
    // such as the bare "=" of the note and the keys with empty values.
    EXPECT_EQ(ini.GetText(), Manifest());
    EXPECT_EQ(dir.Read("up/tavik/beta/releases/42.ini"), Manifest());
}

// Runs make into different upload folders and expects equal manifests, so neither the name of that
// folder nor the time of the run may show up in the text.
TEST_F(Make, SameTreeSameBytes) {
    const TRun first = Publish(Args("1"));
    ASSERT_EQ(first.Code, 0) << first.Err;
    // Again, and over a copy of the tree made in another order.
    ASSERT_EQ(Publish(Args("2")).Code, 0);
    EXPECT_EQ(Manifest("2"), Manifest("1"));
    // The tree is rebuilt under its old name, so Args still fits, with the files created in
    // exactly the reverse order of SetUp. Directory listings and file times may then differ, and a
    // manifest that followed either would no longer match.
    fs::rename(dir.File("tree"), dir.File("old"));
    for (const char* name : {"Extras/music/theme.ogg", "(default)/readme.txt", "(default)/my file#1.txt",
                             "(default)/data/maps/world.dat", "(default)/client.exe"})
        dir.Put(std::string("tree/") + name, ReadFile(dir.File(std::string("old/") + name)));
    ASSERT_EQ(Publish(Args("3")).Code, 0);
    EXPECT_EQ(Manifest("3"), Manifest("1"));
    // Written to a file as well, the same bytes.
    std::vector<std::string> args = Args("4");
    // The new options go in after the command name, which has to stay first. This moves the value
    // of --out away from element 2, which is harmless here because Args has already set it.
    args.insert(args.begin() + 1, {"-o", dir.File("out.ini"), "--quiet"});
    const TRun toFile = Publish(args);
    EXPECT_EQ(toFile.Code, 0);
    EXPECT_EQ(toFile.Out, "");
    // Without --quiet the left out key "..\evil" of previous.ini would be reported here, as the
    // exact manifest test shows, so an empty error output proves that the option works.
    EXPECT_EQ(toFile.Err, "");
    EXPECT_EQ(dir.Read("out.ini"), Manifest("1"));
}

TEST_F(Make, TheManifestUrlIsTheOneGivenElseThePreviousManifests) {
    std::vector<std::string> args = Args();
    const auto option = std::find(args.begin(), args.end(), "--manifest-url");
    // Takes out the option together with its value. The list from Args has to contain
    // "--manifest-url", since stepping two past the end would be undefined.
    args.erase(option, option + 2);
    int run = 0;
    // The list is taken by value, so setting the output folder does not change the caller's copy.
    // Every call counts up to a folder of its own, because --out refuses one that already holds
    // files.
    const auto manifestUrl = [&](std::vector<std::string> arguments) {
        arguments[2] = dir.File("run" + std::to_string(++run));
        Publish(arguments);
        // All three calls read the same path, also when ManifestURL names stable/v.ini, so a URL
        // carried over from the previous manifest is not expected to move the file in the upload
        // folder.
        const std::string out = dir.Read("run" + std::to_string(run) + "/tavik/beta/tavikversions.ini");
        const std::size_t at = out.find("ManifestURL=");
        // 12 is the length of "ManifestURL=", and the value runs from there up to the carriage
        // return that ends the line.
        return at == std::string::npos ? std::string("none")
                                       : out.substr(at + 12, out.find('\r', at) - at - 12);
    };
    // Neither the options nor the previous.ini of SetUp name a URL at this point, so the key has
    // to be absent.
    EXPECT_EQ(manifestUrl(args), "none");
    dir.Put("previous.ini", "[General]\r\nSerial=41\r\nManifestURL=http://h/tavik/stable/v.ini\r\n");
    EXPECT_EQ(manifestUrl(args), "http://h/tavik/stable/v.ini");
    // previous.ini still names the stable URL, so this shows that the option wins over it.
    EXPECT_EQ(manifestUrl(Args()), "http://h/tavik/beta/tavikversions.ini");
}

TEST_F(Make, GroupsFromOptionsAndDefaults) {
    dir.Put("plain/a/f.txt", "f\n");
    dir.Put("plain/b/g.txt", "g\n");
    // There is no --out, so the manifest goes to standard output and the locations have no hash
    // folder: f.txt is found at a/f.txt. Base comes before Alpha in the options, which tells the
    // order given apart from a sorted one.
    const TRun run = Publish({"make", "--group", "Base=b", "--group", "Alpha=a", "--select", "alpha",
                              "--base-url", "http://h/", "--default-version", "1", dir.File("plain")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    // Groups in the order given, selection by name without case, locations below the tree's URL.
    EXPECT_NE(
        run.Out.find("\r\n\r\n[Groups]\r\nBase=0\r\nAlpha=1\r\n\r\n[Group Base]\r\ng.txt=2;1;b/g.txt\r\n"),
        std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("[Group Alpha]\r\nf.txt=2;1;a/f.txt\r\n"), std::string::npos) << run.Out;
}

// Each case breaks one rule and expects a message that names it. The file names concerned would be
// valid on disk but come out differently from an INI reader: "a=b.txt" would be cut at the "=",
// ";x" would be a comment, and the blank in front of " x" would be trimmed.
TEST_F(Make, RefusesWhatTheClientWouldReadOtherwise) {
    dir.Put("bad/eq/a=b.txt", "");
    dir.Put("bad/case/A.txt", "");
    // Needs a file system that tells upper from lower case. Elsewhere both names are one file and
    // the clash this case expects cannot arise.
    dir.Put("bad/case/a.TXT", "");
    dir.Put("bad/semi/;x", "");
    dir.Put("bad/notes/n.txt", "");
    // The note is looked up by the folder of the group, "notes", not by its name G.
    dir.Put("badnotes/notes/n.txt.txt", "a=b\n");
    dir.Put("bad/blank/ x", "");
    const struct {
        std::vector<std::string> args;
        // Only a part of the message, enough to tell the refusals apart. A case can hold a second
        // problem that must not be reported first: the one without a base URL also points at the
        // folder with "a=b.txt".
        const char* error;
    } cases[] = {
        {{"make", "--base-url", "http://u/", "--default-version", "1", dir.File("missing")}, "is no folder"},
        {{"make", "--default-version", "1", "--group", "G=eq", dir.File("bad")}, "has no base URL"},
        {{"make", "--base-url", "http://u/", "--group", "G=notes", dir.File("bad")},
         "has no version resource"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=eq", dir.File("bad")},
         "holds \"=\""},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=case", dir.File("bad")},
         "differ only in letter case"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=semi", dir.File("bad")},
         "starts with \";\""},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=blank", dir.File("bad")},
         "starts or ends with a blank"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", ";G=notes",
          dir.File("bad")},
         "group name \";G\" starts with"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--group",
          "g=eq", dir.File("bad")},
         "given twice"},
        {{"make", "--base-url", "http://u/", "--default-version", "1;2", "--group", "G=notes",
          dir.File("bad")},
         "default version cannot be"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--notes",
          dir.File("badnotes"), dir.File("bad")},
         "n.txt.txt:1: the note holds \"=\""},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--expires",
          "tomorrow", dir.File("bad")},
         "YYYY-MM-DDTHH:MM:SSZ"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--previous",
          dir.File("none.ini"), dir.File("bad")},
         "does not exist"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--select", "H",
          dir.File("bad")},
         "--select names no group"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--manifest-url",
          "ftp://h/tavik/beta/tavikversions.ini", dir.File("bad")},
         "The manifest URL must be an http:// or https:// URL the client fetches: ftp://"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--manifest-url",
          "https://h:0/tavik/beta/tavikversions.ini", dir.File("bad")},
         "The manifest URL must be an http:// or https:// URL the client fetches: https://h:0/"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--manifest-url",
          "tavik/beta/tavikversions.ini", dir.File("bad")},
         "The manifest URL must be an http:// or https:// URL the client fetches"},
        // A tool that reads the release tree never writes into it.
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--gzip",
          dir.File("bad")},
         "--gzip needs --out: the copies are written into the upload folder, never into the release tree"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes", "--manifest-url",
          "http://h/b/m.ini", "--https-manifest-url", "https://other/b/m.ini", dir.File("bad")},
         "--https-manifest-url https://other/b/m.ini is not the https form of http://h/b/m.ini"},
        {{"make", "--base-url", "http://u/", "--default-version", "1", "--group", "G=notes",
          "--https-manifest-url", "https://h/b/m.ini", dir.File("bad")},
         "--https-manifest-url needs --manifest-url"},
    };
    for (const auto& c : cases) {
        const TRun run = Publish(c.args);
        // 1 means that the command was understood but its input refused. Mistakes in the command
        // line itself end with 2, as the last test checks.
        EXPECT_EQ(run.Code, 1) << c.error;
        // A refused run must print no part of a manifest, or a script that redirects the output
        // could publish a broken one.
        EXPECT_EQ(run.Out, "") << c.error;
        EXPECT_NE(run.Err.find(c.error), std::string::npos) << c.error << " / " << run.Err;
    }
}

// With --previous only new bytes get a new version: keyless players fetch a file when its version changes.
TEST_F(Make, PreviousKeepsTheVersionsOfUnchangedFiles) {
    const std::string image = ReadFile(TAVIK_PE_FIXTURES_DIR "/version-1205.exe");
    const std::string big = Repeat("tavik ", 2000);
    // Every row is one file of the new tree with its history. In previous, a plain line belongs to
    // the Group section, "#H " marks one for Hashes and "#C " one for Contents. An empty text
    // means the file was unknown before, while "back.txt=" means it had been removed and now
    // returns.
    const struct {
        const char* key;
        std::string bytes;
        std::string previous; // the file's lines of the previous manifest's sections
        const char* version;  // what make gives it
    } cases[] = {
        {"same.txt", "same\n", "same.txt=5;3;v/same.txt\n#H same.txt=" + ToHex(Sha256("same\n")), "3"},
        {"changed.txt", "new\n", "changed.txt=4;3;v/changed.txt\n#H changed.txt=" + ToHex(Sha256("old\n")),
         "9"},
        {"new.txt", "new\n", "", "9"},
        {"back.txt", "back\n", "back.txt=", "9"},
        // Unchanged, but a version given for it: the bytes decide, with a warning.
        {"given.txt", "given\n", "given.txt=6;4;v/given.txt\n#H given.txt=" + ToHex(Sha256("given\n")), "4"},
        // Offered as its copy before: the plain content compares.
        {"big.txt", big,
         "big.txt=40;5;v/big.txt.gz\n#H big.txt=" + std::string(64, '1') + "\n#C big.txt=12000;" +
             ToHex(Sha256(big)),
         "5"},
        // No SHA-256 recorded: the options' version, as before.
        {"unhashed.txt", "u\n", "unhashed.txt=2;3;v/unhashed.txt", "9"},
        // The version resource decides, changed or not.
        {"client.exe", image, "client.exe=1;1.2.0.4;v/client.exe\n#H client.exe=" + ToHex(Sha256(image)),
         "1.2.0.5"},
    };
    std::string group = "[Group (default)]\r\n", hashes = "[Hashes Group (default)]\r\n",
                contents = "[Contents Group (default)]\r\n";
    for (const auto& c : cases) {
        dir.Put(std::string("rel/(default)/") + c.key, c.bytes);
        // Sorts the lines into the three sections and cuts off the three characters of the marker:
        // "#H same.txt=..." adds "same.txt=..." to hashes. An empty history yields no line at all.
        std::istringstream lines(c.previous);
        for (std::string line; std::getline(lines, line);)
            (line.rfind("#H ", 0) == 0   ? hashes
             : line.rfind("#C ", 0) == 0 ? contents
                                         : group) += line.substr(line[0] == '#' ? 3 : 0) + "\r\n";
    }
    dir.Put("prev.ini", "[General]\r\nSerial=7\r\n" + group + hashes + contents);
    // Version 9 is what a new or changed file gets, and differs from every version in the table's
    // history, so a kept version cannot be mistaken for a raised one.
    const TRun run = Publish({"make", "--base-url", "http://h/", "--previous", dir.File("prev.ini"),
                              "--default-version", "9", "--version", "given.txt=8", dir.File("rel")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    TMemIniFile made("");
    made.SetText(run.Out);
    for (const auto& c : cases)
        EXPECT_EQ(EntryVersion(made.ReadString("Group (default)", c.key, "")), c.version) << c.key;
    EXPECT_NE(run.Err.find("make: 5 versions raised (new or changed files), 3 kept (unchanged files)\n"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("make: 1 files (unhashed.txt the first) have no SHA-256 in the previous manifest"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("warning: given.txt is unchanged: it keeps version 4, not 8"), std::string::npos)
        << run.Err;

    // Without --previous, the counts stay out of the output.
    const TRun fresh =
        Publish({"make", "--base-url", "http://h/", "--default-version", "9", dir.File("rel")});
    EXPECT_EQ(fresh.Err.find("versions raised"), std::string::npos) << fresh.Err;
}

// Covers an unknown command and option, a missing tree, a missing or negative value, and too few
// or too many names. Errors have to point to the help on the error output, whereas help that was
// asked for goes to standard output.
TEST(PublisherCommandLine, UsageErrorsExitWithTwoAndHelpWithZero) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"bogus"},
                                               {"make"},
                                               {"make", "--bogus", "x"},
                                               {"make", "--serial"},
                                               {"make", "--serial", "-3", "t"},
                                               {"sign", "m.ini"},
                                               {"verify", "m.ini"},
                                               {"keygen"},
                                               {"keygen", "a", "b"}}) {
        const TRun run = Publish(args);
        EXPECT_EQ(run.Code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(run.Err.find("Try \"TavikPublish"), std::string::npos) << run.Err;
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"help"}, {"help", "make"}, {"make", "--help"}, {"verify", "-h"}}) {
        const TRun run = Publish(args);
        EXPECT_EQ(run.Code, 0);
        // Searching backwards from position 0 can match only there, so this tests that the text
        // starts with the usage line.
        EXPECT_EQ(run.Out.rfind("Usage: TavikPublish", 0), 0u) << run.Out;
    }
}

} // namespace

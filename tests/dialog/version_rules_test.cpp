// The version rules and download locations the scan and the update decide with.
#include "dialog/DialogFixture.h"

#include "platform/Errors.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tavik::test {
namespace {

class TVersionRules : public TDialogTest {
protected:
    // A scan of the given manifest, so that the dialog holds it open.
    void ScanManifest(const std::string& manifest) {
        Server.Add(Ok(manifest));
        OpenDialog();
        Press("btnScan");
        // An ASSERT returns from the function it stands in, which is why this helper is void; the
        // calling test itself goes on after a failure here.
        ASSERT_TRUE(Dialog->ManifestOpen());
    }
};

TEST_F(TVersionRules, NeedsUpdateComparesFourPartVersionsByNumberAndOtherTextByByte) {
    struct TCase {
        const char* Installed;
        const char* Offered;
        bool Expected;
    };
    // Two four-part versions compare number by number, so 1.10 is above 1.9 and 1.02 equals 1.2. A
    // four-part version against other text means an update, even when the offered text is shorter
    // or empty. Otherwise the offer must sort after the installed text by unsigned bytes: as a
    // signed char \x80 would come before \x7f.
    const TCase cases[] = {
        {"1.2.0.5", "1.2.0.6", true},
        {"1.2.0.6", "1.2.0.5", false},
        {"1.2.0.5", "1.2.0.5", false},
        {"1.9.0.0", "1.10.0.0", true},
        {"1.02.0.0", "1.2.0.0", false},
        {"2.0.0.0", "1.9.9.9", false},
        {"", "1.0.0.0", true},
        {"1.0.0.0", "", true},
        {"1.0.0.0", "1.0.0", true},
        {"1.0.0.0", "1.0.0.0.1", true},
        {"1.0.0.0", "1.0.0.0 ", true},
        {"2007-05-01", "2007-06-01", true},
        {"2007-06-01", "2007-05-01", false},
        {"ABC", "abc", true},
        {"abc", "ABC", false},
        {"abc", "abcd", true},
        {"", "", false},
        {"", "beta", true},
        {"\x7f", "\x80", true},
        {"2147483647.0.0.0", "2147483647.0.0.1", true},
    };
    TfrmUpdater dialog;
    for (const TCase& c : cases)
        EXPECT_EQ(dialog.NeedsUpdate(c.Installed, c.Offered), c.Expected)
            << "installed '" << c.Installed << "', offered '" << c.Offered << "'";
    // Caught by hand and not with EXPECT_THROW, so that the message can be compared. 2147483648 is
    // one above the largest 32-bit integer.
    try {
        dialog.NeedsUpdate("1.0.0.0", "2147483648.0.0.0");
        ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'2147483648' is not a valid integer value");
    }
}

TEST_F(TVersionRules, ParseVersionSplitsAtTheFirstThreeDots) {
    TfrmUpdater dialog;
    // Starting from -1 shows which parts a call has written.
    int32_t a = -1, b = -1, c = -1, d = -1;
    EXPECT_TRUE(dialog.ParseVersion("01.002.0003.4", a, b, c, d));
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({1, 2, 3, 4}));
    a = b = c = d = -1;
    // The second part is empty here, and the next text has only two dots; both are refused without
    // touching the outputs.
    EXPECT_FALSE(dialog.ParseVersion("1..2.3", a, b, c, d));
    EXPECT_FALSE(dialog.ParseVersion("1.2.3", a, b, c, d));
    EXPECT_EQ(a, -1) << "left as they were";
    // The third part is all digits, so it passes the check of its form and fails in the
    // conversion, after the first two parts were stored. A caller must not take the outputs as
    // unchanged after an exception.
    EXPECT_THROW(dialog.ParseVersion("7.8.99999999999.1", a, b, c, d), EConvertError);
    EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({7, 8}))
        << "parts before the bad one are stored";
}

// Signs, blanks and points are refused although some of these texts would convert to a number, and
// so are bytes outside ASCII.
TEST(TIsAllDigits, AcceptsOnlyNonEmptyAsciiDigits) {
    EXPECT_TRUE(IsAllDigits("007"));
    for (const char* text : {"", "+7", "7 ", "7.0", "-1", "\xd9\xa3"})
        EXPECT_FALSE(IsAllDigits(text)) << text;
}

TEST_F(TVersionRules, ResolveFileURLPrefixesRelativeLocationsOnly) {
    // The bases differ in a telling way: Game has no trailing slash, and Empty has a key without a
    // value, which must fall back to the general base just like a group without a key.
    ScanManifest("[General]\r\nBaseURL=http://b.example/base/\r\nGame_BaseURL=http://g.example/game\r\n"
                 "Empty_BaseURL=\r\n");
    struct TCase {
        const char* Group;
        const char* Location;
        const char* Url;
    };
    const TCase cases[] = {
        {"Game", "x/http://mirror/a.gz", "x/http://mirror/a.gz"},
        {"Game", "http://other.example/a.dll", "http://other.example/a.dll"},
        {"Game", "a.dll", "http://g.example/gamea.dll"}, // no separator is added
        {"Empty", "a.dll", "http://b.example/base/a.dll"},
        {"Missing", "sub/a.dll", "http://b.example/base/sub/a.dll"},
        {"Missing", "https://secure.example/a.dll", "http://b.example/base/https://secure.example/a.dll"},
        {"Missing", "HTTP://upper.example/a.dll", "http://b.example/base/HTTP://upper.example/a.dll"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Dialog->ResolveFileURL(c.Group, c.Location), c.Url) << c.Group << " " << c.Location;
}

TEST_F(TVersionRules, ResolveFileURLWithoutAnyBaseUsesTheLocationAlone) {
    ScanManifest("[Groups]\r\n");
    EXPECT_EQ(Dialog->ResolveFileURL("G", "a.dll"), "a.dll");
}

TEST_F(TVersionRules, AVersionResourceOutranksTheInstalledList) {
    Package.Write("FILES.LST", "[Group G]\r\nclient.exe=9.9.9.9\r\ndata.pak=2026-01-01\r\n");
    std::filesystem::copy_file(TAVIK_PE_FIXTURES_DIR "/version-1205.exe", Package.File("client.exe"));
    Package.Write("data.pak", "no resource here");
    ScanManifest("[Groups]\r\n");
    EXPECT_EQ(Dialog->GetInstalledVersion("Group G", Package.File("client.exe"), "client.exe"), "1.2.0.5");
    EXPECT_EQ(Dialog->GetInstalledVersion("Group G", Package.File("data.pak"), "data.pak"), "2026-01-01");
    EXPECT_EQ(Dialog->GetInstalledVersion("Group G", Package.File("gone.pak"), "gone.pak"), "");
}

TEST_F(TVersionRules, ACompressedCopyCountsOnlyWhenDownloadedInThisRunUnderTheLocationsName) {
    if (ExtractFileName("maps/map.dat.gz") != "map.dat.gz")
        GTEST_SKIP()
            << "this system cuts a location's file name only at \\ and :, so a URL path names no file";
    // Key and location name different folders, sub and maps: the copy is stored beside the key's
    // file, under the file name taken from the location.
    ScanManifest("[General]\r\nBaseURL=" + Server.Url("/") +
                 "\r\n[Groups]\r\n(default)=1\r\n"
                 "[Group (default)]\r\nsub\\map.dat=4;1;maps/map.dat.gz\r\n");
    Server.Add(Ok("GZIP"));
    Press("btnUpdate");
    const std::string map = Package.Path() + "sub\\map.dat";
    EXPECT_TRUE(Dialog->FileIsPresent(map, "maps/map.dat.gz"));
    EXPECT_FALSE(Dialog->FileIsPresent(map, "maps/other.gz")) << "the location's name differs";
    // A file of the right name in the right folder is still not enough, because presence depends
    // on what the dialog itself downloaded.
    Package.Write("sub/other.gz", "left on disk");
    EXPECT_FALSE(Dialog->FileIsPresent(map, "maps/other.gz")) << "on disk but not downloaded in this run";
    EXPECT_FALSE(Dialog->FileIsPresent(map, "")) << "the removal test looks at the plain file only";
    Package.Write("sub/map.dat", "unpacked");
    EXPECT_TRUE(Dialog->FileIsPresent(map, "anything")) << "a plain file is present whatever its location";

    // The record of downloads belongs to the dialog, so a new one starts without it, although
    // map.dat.gz is still on disk.
    Dialog.reset();
    // The plain file would count as present by itself and hide the result for the compressed copy.
    std::remove(Package.File("sub/map.dat").c_str());
    ScanManifest("[Groups]\r\n");
    EXPECT_FALSE(Dialog->FileIsPresent(map, "maps/map.dat.gz"))
        << "a copy from an earlier run does not count";
    std::filesystem::create_directory(Package.File("dir"));
    EXPECT_FALSE(Dialog->FileIsPresent(Package.Path() + "dir", "")) << "a directory is no file";
}

} // namespace
} // namespace tavik::test

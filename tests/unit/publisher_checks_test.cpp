// The mistakes TavikPublish catches before players meet them: base URLs that cannot work, a path in two
// groups, serials that do not rise, an expiry that has passed, changed bytes under an old version, and
// withdrawals of the very files a manifest offers.
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "signing/ManifestFields.h"
#include "signing/Sha256.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <sstream>

using namespace tavik;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

using TRun = tavik::test::TPublisherRun;
using tavik::test::Publish;

// A plain, case-sensitive search, so the expected texts can be fragments of a longer message.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Cut to whole seconds, the precision of a serial made from the time, so the two can be compared
// directly.
TUnixTime Now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// googletest builds a new fixture object for each test, so every test starts with an empty folder
// and the upload count at zero.
class Checks : public testing::Test {
protected:
    // make of the tree "tree" with a base URL and a default version, then extra.
    // With --gzip into an upload folder of its own (the copies go there), its manifest as the output.
    TRun Make(std::vector<std::string> extra) {
        // The defaults come before extra so that a case can give --base-url a second time; the
        // refusals tested below expect the later value to count.
        std::vector<std::string> args = {"make", "--base-url", "http://h/", "--default-version", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const bool upload = std::find(extra.begin(), extra.end(), "--gzip") != extra.end();
        // A number of its own for each call keeps one run's compressed copies out of the next
        // run's folder when a test calls Make repeatedly.
        const std::string out = "up" + std::to_string(++uploads);
        if (upload)
            args.insert(args.end(), {"--out", dir.File(out)});
        args.push_back(dir.File("tree"));
        TRun run = Publish(args);
        // With --out the manifest goes to a file. Loading it into Out lets the tests examine both
        // kinds of run alike. After a failure there may be no such file, so Out keeps what the
        // program printed.
        if (upload && run.Code == 0)
            run.Out = dir.Read(out + "/tavik/beta/tavikversions.ini");
        return run;
    }
    int uploads = 0;

    TTempDir dir;
};

TEST_F(Checks, MakeRefusesWhatNoPlayerCouldUseAndBlamesTheOption) {
    // The two names differ only in letter case and lie in different folders, so they count as one
    // path offered twice. The runs at the end that must succeed select (default) alone for this
    // reason.
    dir.Put("tree/(default)/a.txt", "a\n");
    dir.Put("tree/Extras/A.TXT", "b\n");
    dir.Put("prev41.ini", "[General]\r\nSerial=41\r\n");
    // Nineteen nines, the largest serial of 19 digits: adding one would need a twentieth, so no
    // next serial can be derived from it.
    dir.Put("prevmax.ini", "[General]\r\nSerial=9999999999999999999\r\n");
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--base-url", "http://h/tavik"}, "--base-url must be an absolute http:// URL ending in \"/\""},
        {{"--base-url", "https://h/"},
         "--base-url \"https://h/\" is an https:// URL, but this manifest names no "
         "ManifestURL, so it is no signed release"},
        {{"--group-base-url", "Extras=https://e/"}, "they speak plain http only"},
        {{"--manifest-url", "https://h/m.ini", "--base-url", "https://h/tavik"},
         "--base-url must be an absolute "
         "http:// or https:// URL"},
        {{"--manifest-url", "ftp://h/m.ini"}, "The manifest URL must be an http:// or https:// URL"},
        {{"--base-url", "h/tavik/"}, "--base-url must be"},
        {{"--base-url", "HTTP://h/"}, "--base-url must be"},
        {{"--base-url", "http:///tavik/"}, "--base-url must be"},
        {{"--base-url", "http://h:99999/"}, "--base-url must be"},
        {{"--base-url", "http://h/?x=/"}, "--base-url must be"},
        {{"--group-base-url", "Extras=http://e"}, "--group-base-url Extras must be"},
        {{"--group", "One=(default)", "--group", "Two=Extras"},
         "A.TXT is in group \"One\" and in group \"Two\""},
        {{"--previous", dir.File("prev41.ini"), "--serial", "41"},
         "--serial 41 is not above the previous manifest's serial 41"},
        {{"--previous", dir.File("prevmax.ini")}, "has no successor of at most 19 digits"},
    };
    // Each refusal must exit with 1, print no manifest that a script could pick up by mistake, and
    // name the cause in the error output.
    for (const auto& c : cases) {
        const TRun run = Make(c.args);
        EXPECT_EQ(run.Code, 1) << c.error;
        EXPECT_EQ(run.Out, "") << c.error;
        EXPECT_TRUE(Has(run.Err, c.error)) << c.error << " / " << run.Err;
    }
    // Two groups holding the same path is refused even when letter case differs; --group keeps A.TXT
    // alone only once Extras is left out.
    EXPECT_EQ(Make({"--group", "One=(default)"}).Code, 0);
    // A serial too long to be valid is an error in the command line itself and exits with 2,
    // unlike the refusals above, which exit with 1.
    const TRun twenty = Make({"--serial", "10000000000000000000"});
    EXPECT_EQ(twenty.Code, 2);
    EXPECT_TRUE(Has(twenty.Err, "at most 19 digits")) << twenty.Err;
    // 42 is the smallest serial above the previous 41. Together with the refusal of 41 it fixes
    // the rule as strictly greater.
    const TRun above =
        Make({"--group", "One=(default)", "--previous", dir.File("prev41.ini"), "--serial", "42"});
    EXPECT_EQ(above.Code, 0) << above.Err;
    EXPECT_TRUE(Has(above.Out, "Serial=42\r\n"));
}

// Keys of two groups can meet at one URL through their base URLs; the server holds one file there, so
// make refuses when their bytes differ and names the URL, and lets equal bytes share it.
TEST_F(Checks, MakeRefusesOneUrlOfferedWithTwoContents) {
    const struct {
        const char* name;
        std::string inOne, inTwo; // s/d/x.txt of group One, x.txt below d/ of group Two
        const char* error;        // nullptr: made
    } cases[] = {
        {"same bytes", "x\n", "x\n", nullptr},
        {"other hash", "x\n", "y\n", "http://h/s/d/x.txt is offered as d\\x.txt (group \"One\", 2 bytes"},
        {"other size", "x\n", "xy\n", "and as x.txt (group \"Two\", 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree of its own for each case, so no file of an earlier case is left in it.
        TTempDir tree;
        tree.Put("One/d/x.txt", c.inOne);
        tree.Put("Two/x.txt", c.inTwo);
        const TRun run = Publish({"make", "--default-version", "1", "--group-base-url", "One=http://h/s/",
                                  "--group-base-url", "Two=http://h/s/d/", "--select", "One", "--select",
                                  "Two", tree.Path()});
        if (!c.error) {
            EXPECT_EQ(run.Code, 0) << run.Err;
            continue;
        }
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(Has(run.Err, c.error)) << run.Err;
    }
}

TEST_F(Checks, WithoutPreviousOrSerialTheSerialIsTheUtcTime) {
    dir.Put("tree/(default)/a.txt", "a\n");
    // Taken right before and after the run, so the serial's time must fall between them, however
    // slow the run is. Equal values are allowed because all three are whole seconds.
    const TUnixTime before = Now();
    const TRun run = Make({});
    const TUnixTime after = Now();
    ASSERT_EQ(run.Code, 0) << run.Err;
    // Skips the 7 characters of the key; the value then runs to the carriage return that ends the
    // line.
    const std::size_t at = run.Out.find("Serial=") + 7;
    const std::string serial = run.Out.substr(at, run.Out.find('\r', at) - at);
    ASSERT_EQ(serial.size(), 14u) << serial;
    // ParseUtcTime takes the punctuated form, so the 14 digits YYYYMMDDhhmmss are cut up into
    // YYYY-MM-DDThh:mm:ssZ. The length check above must come first, or substr could throw on a
    // short serial.
    const std::string iso = serial.substr(0, 4) + "-" + serial.substr(4, 2) + "-" + serial.substr(6, 2) +
                            "T" + serial.substr(8, 2) + ":" + serial.substr(10, 2) + ":" +
                            serial.substr(12, 2) + "Z";
    const std::optional<TUnixTime> time = ParseUtcTime(iso);
    ASSERT_TRUE(time) << serial;
    EXPECT_GE(*time, before);
    EXPECT_LE(*time, after);
    EXPECT_TRUE(Has(run.Err, "make: serial " + serial + ", the time now (UTC)")) << run.Err;
}

TEST_F(Checks, MakeWarnsOfExpiryAndOfChangedBytesUnderAnOldVersion) {
    // Every file gets the default version 1. The previous manifest below records 9 bytes for the
    // three files that now hold 10; raised.txt had version 0 there and so has gone up, while
    // changed.txt and sized.txt stay at 1.
    dir.Put("tree/(default)/same.txt", "same\n");
    dir.Put("tree/(default)/changed.txt", "new bytes\n");
    dir.Put("tree/(default)/raised.txt", "new bytes\n");
    dir.Put("tree/(default)/sized.txt", "new bytes\n");
    // sized.txt: an older manifest without checksums, where the size tells.
    dir.Put("prev.ini", "[General]\r\nSerial=1\r\n[Group (default)]\r\nsame.txt=5;1;(default)/same.txt\r\n"
                        "changed.txt=9;1;(default)/changed.txt\r\nraised.txt=9;0;(default)/raised.txt\r\n"
                        "sized.txt=9;1;(default)/sized.txt\r\n[Hashes Group (default)]\r\n"
                        "same.txt=4ab9a5d0d4bf37a5d0e1fa5d7a0df4c9e3bd3a6c3e0f0bbf0b0ae32b6c0bfcf0\r\n"
                        "changed.txt=" +
                            std::string(64, '0') + "\r\n");
    // same.txt's recorded digest is made to match below; its line must then stay quiet.
    const TRun first = Make({"--previous", dir.File("prev.ini")});
    ASSERT_EQ(first.Code, 0) << first.Err;
    // The key same.txt appears in the group section as well, with size and version, so the search
    // starts at the hashes. The key and its equals sign take 9 characters, and the digest is 64
    // hex digits.
    const std::size_t at = first.Out.find("same.txt=", first.Out.find("[Hashes")) + 9;
    const std::string sameHash = first.Out.substr(at, 64);
    std::string prev = dir.Read("prev.ini");
    // Swaps 64 characters for 64, found by the first eight of the digest written above, and leaves
    // the rest of the manifest untouched.
    prev.replace(prev.find("4ab9a5d0"), 64, sameHash);
    dir.Write("prev.ini", prev);

    const TRun run = Make({"--previous", dir.File("prev.ini")});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_TRUE(Has(run.Err, "warning: changed.txt (group \"(default)\") changed but kept version 1"))
        << run.Err;
    EXPECT_TRUE(Has(run.Err, "warning: sized.txt (group \"(default)\") changed")) << run.Err;
    // Both files must stay quiet, for different reasons: same.txt has the recorded bytes, and
    // raised.txt has new bytes under a higher version.
    EXPECT_FALSE(Has(run.Err, "same.txt (group")) << run.Err;
    EXPECT_FALSE(Has(run.Err, "raised.txt (group")) << run.Err;
    EXPECT_TRUE(Has(run.Err, "warning: no --expires")) << run.Err;

    // An expiry in the past is only a warning for make, which still exits with 0.
    const TRun past = Make({"--previous", dir.File("prev.ini"), "--expires", "2020-01-01T00:00:00Z"});
    EXPECT_EQ(past.Code, 0);
    EXPECT_TRUE(Has(past.Err, "warning: --expires 2020-01-01T00:00:00Z has passed")) << past.Err;
    // The word must not occur at all, which rules out both the warning about a missing expiry and
    // the one about a past expiry.
    const TRun future = Make({"--previous", dir.File("prev.ini"), "--expires", "2999-01-01T00:00:00Z"});
    EXPECT_FALSE(Has(future.Err, "expires")) << future.Err;
}

// A file offered as its copy before and plain now (or the other way) is compared by its plain content.
TEST_F(Checks, ChangedBytesAreTheContentNotTheCopy) {
    const std::string big(4000, 'x');
    dir.Put("tree/(default)/big.txt", big);
    TSha256 hash;
    hash.Update(big);
    const std::string same = ToHex(hash.Final());
    for (const bool changed : {false, true}) {
        // The 40 in the group line is the size of the compressed copy; the contents line holds the
        // plain size 4000 and the plain digest. A comparison with the 40 would report a change in
        // every round. With the zero digest the size still matches, so the digest alone has to
        // tell.
        dir.Put("prev.ini",
                "[General]\r\nSerial=1\r\n[Group (default)]\r\nbig.txt=40;1;(default)/big.txt.gz\r\n"
                "[Contents Group (default)]\r\nbig.txt=4000;" +
                    (changed ? std::string(64, '0') : same) + "\r\n");
        // Runs each previous manifest against a plain and a compressed offer, so the result may
        // depend on the content but not on the form it is served in.
        for (const bool gzip : {false, true}) {
            std::vector<std::string> args = {"--previous", dir.File("prev.ini")};
            if (gzip)
                args.push_back("--gzip");
            const TRun run = Make(args);
            ASSERT_EQ(run.Code, 0) << run.Err;
            // Compares in both directions: the warning must appear when the digest differs and be
            // missing when it matches.
            EXPECT_EQ(Has(run.Err, "big.txt (group \"(default)\") changed"), changed) << gzip << run.Err;
        }
    }
}

// The withdrawals make writes from --previous: never a key the manifest offers in any group, nor the
// copy K.gz that a compressed offer of K saves.
TEST_F(Checks, WithdrawalsNeverNameWhatTheManifestOffers) {
    // One character repeated 4000 times shrinks greatly, while 2 bytes cannot gain from
    // compression. The same --gzip run therefore yields one offer of each kind.
    dir.Put("tree/(default)/big.txt", std::string(4000, 'x')); // compresses: offered as big.txt.gz
    dir.Put("tree/(default)/plain.txt", "p\n");                // does not: offered plain
    dir.Put("tree/Extras/moved.txt", "m\n");
    // A key with nothing after the equals sign is a withdrawal, a key with size, version and
    // location an offer. The cases differ in what the previous manifest said; the tree stays the
    // same.
    const struct {
        const char* name;
        std::string previous; // lines of [Group (default)]
        std::vector<std::string> present, absent;
    } cases[] = {
        {"withdrawn, then offered again compressed",
         "big.txt=\r\nbig.txt.gz=\r\n",
         {},
         {"big.txt=\r\n", "big.txt.gz=\r\n"}},
        {"a withdrawn copy in other letter case", "BIG.TXT.GZ=\r\n", {}, {"BIG.TXT.GZ="}},
        {"offered compressed before, plain now",
         "plain.txt=2;1;(default)/plain.txt.gz\r\n",
         {"plain.txt.gz=\r\n"},
         {"plain.txt=\r\n"}},
        {"moved to another group", "moved.txt=2;1;(default)/moved.txt\r\n", {}, {"moved.txt=\r\n"}},
        {"gone, with its copy",
         "old.dll=9;1;(default)/old.dll.gz\r\n",
         {"old.dll=\r\n", "old.dll.gz=\r\n"},
         {}},
        {"gone, offered plain before",
         "old.txt=9;1;(default)/old.txt\r\n",
         {"old.txt=\r\n"},
         {"old.txt.gz="}},
    };
    for (const auto& c : cases) {
        dir.Put("prev.ini", "[General]\r\nSerial=7\r\n[Group (default)]\r\n" + c.previous);
        const TRun run = Make({"--gzip", "--previous", dir.File("prev.ini")});
        ASSERT_EQ(run.Code, 0) << c.name << run.Err;
        // The leading newline ties the match to the start of a line, and the line end inside most
        // of the texts keeps an offer such as plain.txt=2;1 from being taken for a withdrawal.
        for (const std::string& line : c.present)
            EXPECT_TRUE(Has(run.Out, "\n" + line)) << c.name << ": " << line << "\n" << run.Out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(Has(run.Out, "\n" + line)) << c.name << ": " << line << "\n" << run.Out;
        EXPECT_TRUE(Has(run.Out, "big.txt.gz\r\n")) << "big.txt offered compressed";
        dir.Write("m.ini", run.Out);
        // A second opinion from verify, which looks for the same clash in the finished manifest.
        // The manifest was not signed, so the exit code is left unchecked and only PROBLEM lines
        // count.
        const TRun verify = Publish(
            {"verify", "--key", std::string("ed25519:") + std::string(43, 'A') + "=", dir.File("m.ini")});
        EXPECT_FALSE(Has(verify.Out, "PROBLEM")) << c.name << verify.Out;
    }
}

TEST_F(Checks, VerifyAndSignNameWhatWouldFailForEveryPlayer) {
    ASSERT_EQ(Publish({"keygen", dir.File("k")}).Code, 0);
    // The key text is 52 characters: 8 for the prefix ed25519: and 44 for 32 bytes in base64. The
    // cut drops whatever follows it in the file, such as a line end.
    const std::string key = dir.Read("k.pub").substr(0, 52);
    // Has to be a variable that outlives the table: the last case keeps only a pointer to its
    // characters, which would dangle if the text were a temporary.
    const std::string twoSizes = "http://h/a is offered as a (group \"(default)\", 1 bytes, sha256 " +
                                 std::string(64, '0') +
                                 ") and as b (group \"Extras\", 2 bytes): the server holds one file there";
    // The cases with signs set to false hold faults that sign itself refuses. The others are
    // signed and must then be reported by verify.
    const struct {
        const char* name;
        std::string general, group;
        const char* problem;
        bool signs; // sign goes on (the problem is in the files, not in what sign checks)
    } cases[] = {
        {"withdrawn copy of an offer", "BaseURL=http://h/\r\n", "a=1;1;a.gz\r\na.gz=\r\n",
         "Group \"(default)\" withdraws a.gz, but it is the compressed copy of a in group \"(default)\"",
         true},
        {"offer withdrawn in another group", "BaseURL=http://h/\r\n", "a=1;1;a\r\n[Group Extras]\r\nA=\r\n",
         "Group \"Extras\" withdraws A, but it is offered in group \"(default)\"", true},
        {"base URL without its slash", "BaseURL=http://h/x\r\n", "a=1;1;a\r\n", "BaseURL must be an absolute",
         false},
        {"group base URL over ftp", "BaseURL=http://h/\r\n(default)_BaseURL=ftp://h/\r\n", "a=1;1;a\r\n",
         "(default)_BaseURL must be an absolute http:// or https:// URL", false},
        {"no base URL for a relative location", "", "a=1;1;a\r\n",
         "has relative locations (a) but neither BaseURL nor (default)_BaseURL", false},
        {"past expiry", "BaseURL=http://h/\r\nExpires=2020-01-01T00:00:00Z\r\n", "a=1;1;a\r\n",
         "Expires 2020-01-01T00:00:00Z has passed", false},
        {"one URL, two hashes", "BaseURL=http://h/\r\n",
         "a=1;1;a\r\n[Group Extras]\r\nb=1;1;a\r\n[Hashes Group Extras]\r\nb=" + std::string(64, '1') +
             "\r\n",
         "http://h/a is offered as a (group \"(default)\", 1 bytes, sha256 0000", true},
        {"one URL, two sizes", "BaseURL=http://h/\r\n", "a=1;1;a\r\n[Group Extras]\r\nb=2;1;a\r\n",
         twoSizes.c_str(), true},
    };
    for (const auto& c : cases) {
        // The general text goes inside [General] and the group text inside [Group (default)]. A
        // case may open [Group Extras] in its group text, because the hashes that follow name
        // their section again.
        const std::string manifest =
            "[General]\r\n" + c.general +
            "Serial=3\r\nManifestURL=http://h/m.ini\r\n[Groups]\r\n(default)=1\r\nExtras=0\r\n" +
            "[Group (default)]\r\n" + c.group + "[Hashes Group (default)]\r\na=" + std::string(64, '0') +
            "\r\nA=" + std::string(64, '0') + "\r\n";
        dir.Write("m.ini", manifest);
        const TRun sign = Publish({"sign", "--key", dir.File("k"), dir.File("m.ini")});
        if (!c.signs) {
            EXPECT_EQ(sign.Code, 1) << c.name;
            EXPECT_TRUE(Has(sign.Err, c.problem)) << c.name << ": " << sign.Err;
            // A refused manifest must be left byte for byte as it was, without a half-written
            // signature.
            EXPECT_EQ(dir.Read("m.ini"), manifest) << c.name;
            continue;
        }
        ASSERT_EQ(sign.Code, 0) << c.name << sign.Err;
        const TRun verify = Publish({"verify", "--key", key, dir.File("m.ini")});
        // The file was just signed with the matching key, so the failing exit code goes with the
        // problem looked for below, not with a foreign key.
        EXPECT_EQ(verify.Code, 1) << c.name << verify.Out;
        EXPECT_TRUE(Has(verify.Out, std::string("PROBLEM: ") + c.problem)) << c.name << ": " << verify.Out;
    }
}

// A signed release may live on https hosts: its players' programs are built with keys. A manifest without
// a ManifestURL is read by keyless programs, which speak plain http only.
TEST_F(Checks, HttpsIsForSignedReleasesOnly) {
    dir.Put("tree/(default)/a.txt", "a\n");
    // The same kind of base URL is refused in MakeRefusesWhatNoPlayerCouldUseAndBlamesTheOption,
    // where no manifest URL is given; here --manifest-url makes it acceptable.
    const TRun made =
        Publish({"make", "--base-url", "https://cdn.example/tavik/files/", "--default-version", "1",
                 "--manifest-url", "https://patch.example/tavik/beta/tavikversions.ini", dir.File("tree")});
    ASSERT_EQ(made.Code, 0) << made.Err;
    EXPECT_TRUE(Has(made.Out, "BaseURL=https://cdn.example/tavik/files/\r\n")) << made.Out;
    // sign and verify work on a file, so the printed manifest is saved first. Running all three
    // commands shows that none of them objects to the https hosts.
    dir.Write("signed.ini", made.Out);
    ASSERT_EQ(Publish({"keygen", dir.File("k")}).Code, 0);
    const TRun sign = Publish({"sign", "--key", dir.File("k"), dir.File("signed.ini")});
    EXPECT_EQ(sign.Code, 0) << sign.Err;
    const TRun verify = Publish({"verify", "--key", dir.Read("k.pub").substr(0, 52), dir.File("signed.ini")});
    EXPECT_FALSE(Has(verify.Out, "PROBLEM")) << verify.Out;
}

} // namespace

namespace {

// The version macro is a string literal joined to the text at compile time. The whole output is
// compared, so an extra line or a missing newline fails too.
TEST(PublisherVersion, PrintsTheProjectVersion) {
    const TRun run = Publish({"--version"});
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Out, "TavikPublish " TAVIKPATCH_TEST_VERSION "\n");
}

} // namespace

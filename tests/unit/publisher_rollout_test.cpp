// make --mirror and --rollout, and the rollout command: what the signed manifest carries for programs with
// keys, the fallback named by the bytes of the previous release's signed copy kept for good, and the
// refusals.
#include "common/CopyTree.h"
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "ini/MemIniFile.h"
#include "signing/Ed25519.h"
#include "signing/Sha256.h"
#include "signing/SignatureLine.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::Publish;
using tavik::test::TTempDir;

namespace {

namespace fs = std::filesystem;

// Runs the publisher's commands in a temporary folder and checks their exit codes, their messages
// and the manifest bytes they leave. Every test starts from a one-file tree and a new key. Make
// writes release N into the upload folder "upN"; Upload signs that folder's manifest and copies
// the folder over "www", which plays the web server's document root. Order counts: from serial 2
// on, Make reads the previous manifest and the chunk store from "www", so the earlier release must
// have been put there first.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Operations : public testing::Test {
protected:
    // The key pair lands in "k" and "k.pub": sign takes the first, verify the second. A failed
    // ASSERT here keeps the test body from running without a key.
    void SetUp() override {
        dir.Put("tree/files/a.txt", "a\n");
        ASSERT_EQ(Publish({"keygen", dir.File("k")}).Code, 0);
    }
    // Release serial of the tree with extra options, made over the document root "www" as it stands.
    tavik::test::TPublisherRun Make(int serial, std::vector<std::string> extra) {
        std::vector<std::string> args = {"make",
                                         "--base-url",
                                         "http://h/tavik/",
                                         "--default-version",
                                         "1",
                                         "--serial",
                                         std::to_string(serial),
                                         "--manifest-url",
                                         "http://h/tavik/beta/tavikversions.ini",
                                         "--out",
                                         dir.File("up" + std::to_string(serial))};
        // Release 1 has no predecessor and goes without both options, which one refusal below
        // relies on.
        if (serial > 1)
            args.insert(args.end(), {"--previous", dir.File("www/tavik/beta/tavikversions.ini"),
                                     "--chunk-store", dir.File("www")});
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.File("tree"));
        return Publish(args);
    }
    // Signs release serial's upload folder and copies it over "www".
    void Upload(int serial) {
        // Signing comes before the copy, so "www" receives the signed manifest and the signed kept
        // copy under releases/. An ASSERT that fails here leaves only this method; the calling
        // test goes on.
        const std::string up = "up" + std::to_string(serial);
        ASSERT_EQ(
            Publish({"sign", "--key", dir.File("k"), dir.File(up + "/tavik/beta/tavikversions.ini")}).Code,
            0);
        test::CopyTreeOver(dir.File(up), dir.File("www"));
    }
    // A missing section or name reads as an empty string, so a comparison with an expected value
    // fails instead of passing unnoticed.
    std::string Value(const std::string& file, const std::string& section, const std::string& name) const {
        TMemIniFile ini("");
        ini.SetText(dir.Read(file));
        return ini.ReadString(section, name, "");
    }

    // GoogleTest builds a new fixture object for each test, so no "www" or "upN" carries over from
    // one test to another.
    TTempDir dir;
};

TEST_F(Operations, MirrorsAreListedInOrderAndBadOnesRefused) {
    const auto made =
        Make(1, {"--mirror", "https://cdn.example/tavik/", "--mirror", "http://10.0.0.2:8080/t/"});
    ASSERT_EQ(made.Code, 0) << made.Err;
    // The whole section is matched with its CR LF line ends, which pins the numbering from 1 and
    // the order of the options at once.
    EXPECT_TRUE(Has(dir.Read("up1/tavik/beta/tavikversions.ini"),
                    "\r\n[Mirrors]\r\n1=https://cdn.example/tavik/\r\n2=http://10.0.0.2:8080/t/\r\n"));
    const struct {
        const char* mirror;
        const char* message;
    } bad[] = {{"ftp://h/tavik/", "must be an absolute http:// or https:// URL"},
               {"http://h/tavik", "ending in \"/\""},
               {"https:///tavik/", "must be an absolute"},
               {"http://h/t/?x=/", "must be an absolute"},
               {"cdn/tavik/", "must be an absolute"},
               {"http://h/tavik/", "is given twice, or is the base URL"}};
    for (const auto& c : bad) {
        // Each refusal is judged without the upload folder that the successful make above left
        // behind.
        fs::remove_all(dir.File("up1"));
        const auto run = Make(1, {"--mirror", c.mirror});
        EXPECT_EQ(run.Code, 1) << c.mirror;
        EXPECT_TRUE(Has(run.Err, c.message)) << c.mirror << ": " << run.Err;
    }
    // Make cannot be used here, since it passes --serial and --manifest-url every time; this run
    // leaves both out.
    const auto keyless = Publish({"make", "--base-url", "http://h/tavik/", "--default-version", "1",
                                  "--mirror", "http://m/tavik/", dir.File("tree")});
    EXPECT_EQ(keyless.Code, 1);
    EXPECT_TRUE(Has(keyless.Err, "--mirror: only programs with keys read it")) << keyless.Err;
}

// The order of a staged release: release 1 made and signed (its kept copy too), release 2 made with the
// rollout naming that copy, raised after signing; release 3 then names release 2's kept copy, not the
// live manifest the rollout command changed.
TEST_F(Operations, RolloutNamesTheSignedKeptCopyAndRisesWithoutAnewMake) {
    ASSERT_EQ(Make(1, {}).Code, 0);
    Upload(1);
    const auto made = Make(2, {"--rollout", "5"});
    ASSERT_EQ(made.Code, 0) << made.Err;
    const std::string manifest = "up2/tavik/beta/tavikversions.ini";
    // Read only after Upload has signed it: the size and hash expected below cover the kept copy
    // with its signature, as it lies in "www".
    const std::string kept1 = dir.Read("www/tavik/beta/releases/1.ini");
    EXPECT_TRUE(Has(dir.Read(manifest), "\r\n[Rollout]\r\nPercent=5.00\r\nFallbackURL=http://h/tavik/beta/"
                                        "releases/1.ini\r\nFallbackSize=" +
                                            std::to_string(kept1.size()) +
                                            "\r\nFallbackSHA256=" + ToHex(Sha256(kept1)) + "\r\n"));
    Upload(2);
    // Both texts are taken before the rollout command runs: the kept copy to show that it stays as
    // it is, the live manifest to build the expected result from.
    const std::string kept2 = dir.Read("www/tavik/beta/releases/2.ini");
    const std::string live = dir.File("www/tavik/beta/tavikversions.ini");
    const std::string before = dir.Read("www/tavik/beta/tavikversions.ini");

    const auto raised = Publish({"rollout", "--percent", "25", live});
    ASSERT_EQ(raised.Code, 0) << raised.Err;
    EXPECT_TRUE(Has(raised.Out, ": 25.00 % (was 5.00 %)")) << raised.Out;
    EXPECT_TRUE(Has(raised.Err, "sign it again")) << raised.Err;
    // The old signature covered the old percentage, so the command drops it: what should remain is
    // the text before ";signature" with the new number in it.
    std::string expected = before.substr(0, before.find(";signature"));
    // 12 is the length of "Percent=5.00"; the replacement has 13 characters, so the text grows by
    // one byte.
    expected.replace(expected.find("Percent=5.00"), 12, "Percent=25.00");
    EXPECT_EQ(dir.Read("www/tavik/beta/tavikversions.ini"), expected) << "only the percentage changes";
    const auto signedAgain = Publish({"sign", "--key", dir.File("k"), live});
    ASSERT_EQ(signedAgain.Code, 0) << signedAgain.Err;
    // Release 3 names this file by its SHA-256, so signing the live manifest again must not carry
    // the raised percentage into it.
    EXPECT_EQ(dir.Read("www/tavik/beta/releases/2.ini"), kept2) << "a kept copy's bytes never change";
    const auto verified = Publish({"verify", "--key", dir.File("k.pub"), live});
    EXPECT_EQ(verified.Code, 0) << verified.Out;

    // The live manifest that --previous points to now says 25.00 and differs from the kept copy;
    // the hash below tells which of the two was named. 0.01 is the smallest step above zero that
    // two decimals can hold.
    ASSERT_EQ(Make(3, {"--rollout", "0.01"}).Code, 0);
    EXPECT_EQ(Value("up3/tavik/beta/tavikversions.ini", "Rollout", "FallbackSHA256"), ToHex(Sha256(kept2)));
    EXPECT_EQ(Value("up3/tavik/beta/tavikversions.ini", "Rollout", "Percent"), "0.01");
}

TEST_F(Operations, RolloutsThatCannotWorkAreRefused) {
    // A percentage that cannot be read ends with code 2, unlike the code 1 of the refusals further
    // down. "5.001" fails for its third decimal, "50%" for its sign.
    for (const char* percent : {"101", "-5", "5.001", "abc", "", "50%"}) {
        const auto run = Make(1, {"--rollout", percent});
        EXPECT_EQ(run.Code, 2) << percent;
        EXPECT_TRUE(Has(run.Err, "--rollout takes a percentage from 0 to 100")) << run.Err;
    }
    // The percentage is good this time, but Make passes no --previous for serial 1, so there is no
    // release to fall back to.
    auto run = Make(1, {"--rollout", "5"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(Has(run.Err, "--rollout needs --previous")) << run.Err;

    // An unsigned previous release: players out of the rollout could not take it.
    ASSERT_EQ(Make(1, {}).Code, 0);
    // A plain copy in place of Upload, which would sign the manifest.
    test::CopyTreeOver(dir.File("up1"), dir.File("www"));
    run = Make(2, {"--rollout", "5"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(Has(run.Err, "is not signed: sign the previous release first")) << run.Err;

    // The rollout command on a release made without one, and with a bad percentage.
    const std::string live = dir.File("www/tavik/beta/tavikversions.ini");
    const std::string before = dir.Read("www/tavik/beta/tavikversions.ini");
    run = Publish({"rollout", "--percent", "25", live});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(Has(run.Err, "has no rollout")) << run.Err;
    // The file still has no rollout, which alone would give code 1; code 2 shows that the
    // percentage is checked first.
    run = Publish({"rollout", "--percent", "100.5", live});
    EXPECT_EQ(run.Code, 2);
    EXPECT_EQ(dir.Read("www/tavik/beta/tavikversions.ini"), before);
}

// A manifest edited by hand: sign refuses what programs with keys could not read, verify names it.
TEST_F(Operations, SignAndVerifyNameABadMirrorOrRolloutEditedByHand) {
    ASSERT_EQ(Make(1, {}).Code, 0);
    const std::string manifest = dir.File("up1/tavik/beta/tavikversions.ini");
    const std::string made = dir.Read("up1/tavik/beta/tavikversions.ini");
    // A second key, held in memory, lets the test sign through SignText what the sign command
    // refuses.
    const TKeyPair key = GenerateKeyPair();
    const struct {
        std::string section, problem;
    } cases[] = {
        {"[Mirrors]\r\n1=ftp://m/tavik/\r\n", "Mirror 1 must be an absolute http:// or https:// URL"},
        {"[Rollout]\r\nPercent=5.5.5\r\nFallbackURL=http://h/tavik/beta/releases/0.ini\r\nFallbackSize=1\r\n"
         "FallbackSHA256=" +
             std::string(64, 'a') + "\r\n",
         "The rollout's Percent is no percentage from 0 to 100: \"5.5.5\""},
        {"[Rollout]\r\nPercent=5\r\nFallbackURL=releases/0.ini\r\nFallbackSize=1\r\nFallbackSHA256=ab\r\n",
         "The rollout's FallbackURL is no http:// or https:// URL"},
        {"[Rollout]\r\nPercent=5\r\nFallbackURL=http://h/0.ini\r\nFallbackSize=x\r\nFallbackSHA256=ab\r\n",
         "The rollout's FallbackSize or FallbackSHA256 cannot be read"},
    };
    for (const auto& c : cases) {
        // Each case is appended to the unsigned text saved in "made", so the sections of earlier
        // cases do not pile up.
        dir.Write("up1/tavik/beta/tavikversions.ini", made + c.section);
        const auto sign = Publish({"sign", "--key", dir.File("k"), manifest});
        EXPECT_EQ(sign.Code, 1) << c.section;
        EXPECT_TRUE(Has(sign.Err, c.problem)) << sign.Err;
        // Signed another way, verify names it.
        dir.Write("up1/tavik/beta/tavikversions.ini", SignText(made + c.section, key));
        // The signature fits the key given here, so the problem reported comes from the edited
        // section. The key is passed as text, not as a file name.
        const auto verify = Publish({"verify", "--key", PublicKeyText(key.Public), manifest});
        EXPECT_EQ(verify.Code, 1) << c.section;
        EXPECT_TRUE(Has(verify.Out, "PROBLEM: " + c.problem)) << verify.Out;
    }
}

} // namespace

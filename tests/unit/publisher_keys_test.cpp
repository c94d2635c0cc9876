// TavikPublish keygen, sign and verify: the key files, a sign-and-verify round trip, and tampering found.
#include "common/PublisherRun.h"
#include "common/TempDir.h"
#include "signing/Ed25519.h"
#include "signing/SignatureLine.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace tavik;
using tavik::test::TTempDir;

namespace {

using TRun = tavik::test::TPublisherRun;
using tavik::test::Publish;

// a.txt is offered with a size of 2 and a checksum, while old.dll has an empty entry, which verify
// lists as withdrawn. The text ends in a blank line on purpose: signing drops it, so the tests
// below cut the last two characters before they compare a signed manifest with this one. Serial 5
// and the expiry are the values that the rollback and expiry cases step just past.
const char* const Manifest =
    "[General]\r\nBaseURL=http://h/\r\nSerial=5\r\nExpires=2030-01-01T00:00:00Z\r\n"
    "ManifestURL=http://h/tavik/beta/tavikversions.ini\r\n\r\n"
    "[Groups]\r\n(default)=1\r\n\r\n[Group (default)]\r\na.txt=2;1;a.txt\r\nold.dll=\r\n\r\n"
    "[Hashes Group (default)]\r\n"
    "a.txt=73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac\r\n\r\n";

// gtest builds a new fixture for each test, so each one starts with its own folder, a freshly
// generated key pair and an unsigned m.ini. The tests run the tool through Publish, which hands
// back exit code, standard output and standard error, and then read the files it left. Sign
// rewrites m.ini in place, so a test that needs the unsigned or an earlier signed text must keep a
// copy or write it again.
class Keys : public testing::Test {
protected:
    // A failed ASSERT here keeps gtest from running the test body, so no test goes on without a
    // key. What keygen printed is kept because only the first test looks at it.
    void SetUp() override {
        const TRun keygen = Publish({"keygen", dir.File("publisher.key")});
        ASSERT_EQ(keygen.Code, 0) << keygen.Err;
        keygenOut = keygen.Out;
        keygenErr = keygen.Err;
        dir.Write("m.ini", Manifest);
    }
    // The extra options land between the publisher's key and the manifest path. An extra --key is
    // therefore a second trusted key and does not replace the publisher's.
    TRun Verify(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"verify", "--key", dir.File("publisher.key.pub")});
        extra.push_back(dir.File("m.ini"));
        return Publish(extra);
    }

    TTempDir dir;
    std::string keygenOut, keygenErr;
};

TEST_F(Keys, KeygenWritesAnOwnerOnlySecretAndPrintsThePublicKey) {
    struct stat info {};
    ASSERT_EQ(stat(dir.File("publisher.key").c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits to compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string secret = dir.Read("publisher.key");
    const std::optional<TKeyPair> key = ParseSecretKeyText(secret);
    ASSERT_TRUE(key);
    const std::string publicText = PublicKeyText(key->Public);
    EXPECT_EQ(dir.Read("publisher.key.pub"), publicText + "\n");
    // The key text alone on standard output, so that $(TavikPublish keygen FILE) is the build setting.
    EXPECT_EQ(keygenOut, publicText + "\n");
    EXPECT_NE(keygenErr.find("Key id " + KeyId(key->Public)), std::string::npos) << keygenErr;
    // Twenty characters from inside the secret's text are enough to notice a leak, whatever is
    // printed around them.
    EXPECT_EQ(keygenOut.find(secret.substr(15, 20)), std::string::npos) << "the secret is never printed";

    // An existing key is never overwritten, neither its secret nor its public half.
    const TRun again = Publish({"keygen", dir.File("publisher.key")});
    EXPECT_EQ(again.Code, 1);
    EXPECT_EQ(dir.Read("publisher.key"), secret);
    // Here only the public half exists. Keygen has to refuse before it replaces that file,
    // although no secret of that name is in the way.
    dir.Write("other.key.pub", "keep\n");
    EXPECT_EQ(Publish({"keygen", dir.File("other.key")}).Code, 1);
    EXPECT_EQ(dir.Read("other.key.pub"), "keep\n");
}

TEST_F(Keys, SignedManifestVerifiesAndListsWhatAClientWouldAccept) {
    const TRun sign = Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")});
    ASSERT_EQ(sign.Code, 0) << sign.Err;
    const std::string signedText = dir.Read("m.ini");
    // Nothing else changes but the blank line at the end.
    const std::string unsignedText = std::string(Manifest).substr(0, std::string(Manifest).size() - 2);
    EXPECT_EQ(signedText.substr(0, unsignedText.size()), unsignedText);
    EXPECT_EQ(ReadSignatureLine(signedText).State, TSignatureLineState::slFound);

    const TRun verify = Verify();
    EXPECT_EQ(verify.Code, 0) << verify.Out;
    EXPECT_NE(verify.Out.find("Accepted: signed by key "), std::string::npos) << verify.Out;
    EXPECT_NE(verify.Out.find("serial 5, expires 2030-01-01T00:00:00Z"), std::string::npos) << verify.Out;
    EXPECT_NE(verify.Out.find("  a.txt  2 bytes  sha256 73cb3858"), std::string::npos) << verify.Out;
    EXPECT_NE(verify.Out.find("  old.dll  withdrawn"), std::string::npos) << verify.Out;

    // The key given as text works the same; signing again replaces the signature line.
    EXPECT_EQ(
        Publish({"verify", "--key", dir.Read("publisher.key.pub").substr(0, 52), dir.File("m.ini")}).Code, 0);
    // Ed25519 signatures are deterministic: the same key over the same bytes gives the same
    // signature. That is why the file can be compared byte for byte after a second signing, and a
    // second signature line would show up as a difference.
    ASSERT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")}).Code, 0);
    EXPECT_EQ(dir.Read("m.ini"), signedText);
}

TEST_F(Keys, VerifyRefusesTamperingOtherKeysRollbackAndExpiry) {
    ASSERT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")}).Code, 0);
    const std::string signedText = dir.Read("m.ini");
    ASSERT_EQ(Publish({"keygen", dir.File("other.key")}).Code, 0);

    // Each case differs from an acceptable manifest or command line in one respect, so the refusal
    // text shows which check caught it. The changed size swaps seven characters for seven in the
    // group entry, the first match of "a.txt=2"; rollback asks for serial 6 against the signed 5;
    // the expired case sets the clock one second after the expiry.
    const struct {
        const char* name;
        std::string manifest;
        std::vector<std::string> options;
        const char* refusal;
    } cases[] = {
        {"a changed size",
         std::string(signedText).replace(signedText.find("a.txt=2"), 7, "a.txt=3"),
         {},
         "not signed by a trusted key"},
        {"unsigned", Manifest, {}, "not signed by a trusted key"},
        {"another key only", signedText, {"--key", dir.File("other.key.pub")}, "not signed by a trusted key"},
        {"rollback", signedText, {"--serial", "6"}, "older than the one already installed"},
        {"expired", signedText, {"--at", "2030-01-01T00:00:01Z"}, "expired on 2030-01-01T00:00:00Z"},
        {"for another URL",
         signedText,
         {"--manifest-url", "http://h/tavik/stable/tavikversions.ini"},
         "published for another address (http://h/tavik/beta/tavikversions.ini)"},
        {"without its URL (signed by an earlier tool)",
         [&] {
             // Removes the line together with its CRLF, so no blank line stays behind in
             // [General]. Here that is 49 characters of text and 2 of line end, 51 in all.
             std::string text = std::string(Manifest);
             const std::size_t at = text.find("ManifestURL=");
             text.erase(at, text.find("\r\n", at) + 2 - at);
             // Signed through the library, because the sign command refuses a manifest that names
             // no ManifestURL. The signature is valid, so the absent address is the only thing
             // left to refuse.
             return SignText(text, *ParseSecretKeyText(dir.Read("publisher.key")));
         }(),
         {},
         "does not name the address it is published at"},
    };
    for (const auto& c : cases) {
        dir.Write("m.ini", c.manifest);
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The publisher's key is added unless the case brings its own, which leaves "another key
        // only" with just the wrong key. Only the first option is looked at, so a case with its
        // own key must put --key first.
        if (c.options.empty() || c.options[0] != "--key")
            args.insert(args.end(), {"--key", dir.File("publisher.key.pub")});
        args.push_back(dir.File("m.ini"));
        const TRun run = Publish(args);
        EXPECT_EQ(run.Code, 1) << c.name;
        // The verdict is read from standard output; for sign, the tests look for the refusal on
        // standard error.
        EXPECT_NE(run.Out.find(std::string("Refused: ")), std::string::npos) << c.name << run.Out;
        EXPECT_NE(run.Out.find(c.refusal), std::string::npos) << c.name << ": " << run.Out;
    }
    // Two keys trusted, one of them the signer: accepted (key rotation).
    dir.Write("m.ini", signedText);
    EXPECT_EQ(Verify({"--key", dir.File("other.key.pub")}).Code, 0);
    // The URL the client fetches, scheme and host in any letter case.
    EXPECT_EQ(Verify({"--manifest-url", "HTTP://H/tavik/beta/tavikversions.ini"}).Code, 0);
    // Only the path differs here, by one capital letter, and that makes it another address.
    EXPECT_EQ(Verify({"--manifest-url", "http://h/tavik/Beta/tavikversions.ini"}).Code, 1);
}

TEST_F(Keys, SignRefusesASecretKeyOthersCanReadAsSshDoes) {
    for (const mode_t mode : {0640, 0604, 0620}) {
        chmod(dir.File("publisher.key").c_str(), mode);
        const TRun run = Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")});
        EXPECT_EQ(run.Code, 1) << mode;
        // Builds the octal digits by hand because to_string prints decimal. Mode 0640 is 416: 416
        // / 64 is 6, 416 / 8 % 8 is 4 and 416 % 8 is 0, which gives "0640".
        EXPECT_NE(run.Err.find("is open to other users (mode 0" + std::to_string(mode / 64) +
                               std::to_string(mode / 8 % 8) + std::to_string(mode % 8) + ")"),
                  std::string::npos)
            << run.Err;
        // The refusal must come before m.ini is written, and the next round relies on finding it
        // unsigned.
        EXPECT_EQ(dir.Read("m.ini"), Manifest);
    }
    // Stricter than the 0600 keygen sets is fine: the owner only needs to read the key in order to
    // sign.
    chmod(dir.File("publisher.key").c_str(), 0400);
    EXPECT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")}).Code, 0);
}

// However a manifest was edited after signing, signing again leaves one signature line, the last.
TEST_F(Keys, SignReplacesEverySignatureLineAndTrimsTheBlankEnd) {
    ASSERT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")}).Code, 0);
    const std::string once = dir.Read("m.ini");
    // Searched from the end, so this is the signature line with whatever line end follows it.
    const std::string line = once.substr(once.rfind(";signature"));
    const std::string body = std::string(Manifest).substr(0, std::string(Manifest).size() - 2);
    // The edits in turn: a blank line after the signature, several blank lines with spaces and a
    // tab, an indented signature line, the signature first, the signature in the middle, and no
    // signature but blank lines at the end. The cut at 11 falls right after "[General]" and its
    // CRLF. All of them must sign to the same bytes as the first signing.
    for (const std::string& edited :
         {once + "\r\n", once + "\r\n\r\n \t\r\n", body + "  " + line + "\n\n", line + body,
          body.substr(0, 11) + line + body.substr(11), body + "\n\r\n"}) {
        dir.Write("m.ini", edited);
        ASSERT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")}).Code, 0);
        EXPECT_EQ(dir.Read("m.ini"), once) << edited;
    }
}

TEST_F(Keys, VerifyFlagsDownloadsAClientCouldNotCheck) {
    // Each new entry has one defect: b.txt has a plain size but no checksum, c.txt has a checksum
    // but a size that is not plain decimal digits. The entries sit in a second section of the same
    // name, which verify has to read as well.
    dir.Write("m.ini", std::string(Manifest) +
                           "[Group (default)]\r\nb.txt=2;1;b.txt\r\nc.txt=$2;1;c.txt\r\n"
                           "[Hashes Group (default)]\r\nc.txt=" +
                           std::string(64, '0') + "\r\n");
    // Signing does not object to such entries, so it is left to verify to report them under a
    // valid signature.
    ASSERT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("m.ini")}).Code, 0);
    const TRun run = Verify();
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Out.find("  b.txt  REFUSED: no checksum"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("  c.txt  REFUSED: no plain decimal size"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("2 download(s) a client would refuse"), std::string::npos) << run.Out;
}

TEST_F(Keys, SignRefusesWhatIsNoSecretKeyOrNamesNoUrlAndWarnsWithoutSerial) {
    // Keygen's mode for the public file is not relied on. With 0600 the permission check has
    // nothing to object to, and the refusal must come from the content.
    chmod(dir.File("publisher.key.pub").c_str(), 0600);
    const TRun wrong = Publish({"sign", "--key", dir.File("publisher.key.pub"), dir.File("m.ini")});
    EXPECT_EQ(wrong.Code, 1);
    EXPECT_NE(wrong.Err.find("is no secret key file"), std::string::npos) << wrong.Err;
    EXPECT_EQ(dir.Read("m.ini"), Manifest);
    // A missing Serial only brings a warning, and the manifest is signed all the same. The address
    // is given so that its absence cannot be what sign complains about.
    dir.Write("n.ini", "[General]\r\nManifestURL=http://h/m.ini\r\n");
    const TRun noSerial = Publish({"sign", "--key", dir.File("publisher.key"), dir.File("n.ini")});
    EXPECT_EQ(noSerial.Code, 0);
    EXPECT_NE(noSerial.Err.find("no valid Serial"), std::string::npos) << noSerial.Err;
    // Without the URL it is published at, no client with keys would take it: not signed.
    dir.Write("u.ini", "[General]\r\nSerial=1\r\n");
    const TRun noUrl = Publish({"sign", "--key", dir.File("publisher.key"), dir.File("u.ini")});
    EXPECT_EQ(noUrl.Code, 1);
    EXPECT_NE(noUrl.Err.find("names no ManifestURL (make it with --manifest-url URL)"), std::string::npos)
        << noUrl.Err;
    EXPECT_EQ(dir.Read("u.ini"), "[General]\r\nSerial=1\r\n");
    // A manifest that does not exist is an error as well, even with a good key.
    EXPECT_EQ(Publish({"sign", "--key", dir.File("publisher.key"), dir.File("missing.ini")}).Code, 1);
}

} // namespace

// The verifier of signed manifests: signature line, URL, serial, rollback and expiry, as a client with
// built-in keys decides; and the readers of the added names.
#include "ini/MemIniFile.h"
#include "signing/Base64.h"
#include "signing/ManifestVerifier.h"
#include "signing/Sha256.h"
#include "signing/SignatureLine.h"

#include <gtest/gtest.h>

using namespace tavik;

namespace {

// A fixed clock keeps the expiry cases stable: 2026-05-01 lies before it and 2026-06-01 after it.
// One case expires exactly at this second and is refused, so a manifest is good only until its
// expiry time, not through it. That case also spells the time out in its message, which has to
// change along with this value.
const TUnixTime Now = 1'780'000'000; // 2026-05-28

// Body names this address in the manifest and Check passes it as the address to compare, so the
// two agree unless a test gives Body another one.
const char* const Url = "http://127.0.0.1/tavik/beta/tavikversions.ini";

// The text in general is followed directly by "[Groups]", so each line in it has to end with its
// own line break. An empty url leaves the ManifestURL line there without a value, which is a
// different case from a manifest with no such line.
std::string Body(const std::string& general, const std::string& url = Url) {
    return "[General]\r\nBaseURL=http://127.0.0.1/tavik/files/\r\nManifestURL=" + url + "\r\n" + general +
           "[Groups]\r\n(default)=1\r\n\r\n[Group (default)]\r\nclient.exe=900;1.2.0.5;client.exe.gz\r\n\r\n"
           "[Hashes Group (default)]\r\nclient.exe=" +
           std::string(64, 'a') + "\r\n\r\n";
}

// Calls the verifier directly on text, with no server, file or record. The serial accepted before,
// the time and the address are passed in through the policy, so a test sets up each situation by
// its arguments alone.
class Verifier : public testing::Test {
protected:
    TManifestDecision Check(const std::string& manifest, std::optional<uint64_t> highest = std::nullopt) {
        // The fixture's own key stands second in the list, so an accepted signedText shows that
        // the search does not stop at the first key. The stranger key is left out on purpose.
        return VerifyManifest(manifest, TManifestPolicy{{other.Public, key.Public}, highest, Now, Url});
    }
    // The signature line of text by key, without the text.
    std::string LineOf(const std::string& text) { return SignText(text, key).substr(text.size()); }

    TKeyPair key = GenerateKeyPair();
    TKeyPair other = GenerateKeyPair();
    TKeyPair stranger = GenerateKeyPair();
    // The keys are declared above and signedText below, because members are initialised in this
    // order and signing needs both the key and the body.
    std::string body = Body("Serial=7\r\n\r\n");
    std::string signedText = SignText(body, key);
};

TEST_F(Verifier, TableOfManifests) {
    const std::string line = LineOf(body);
    const std::string id = KeyId(key.Public);
    // The signature is the last field of the line, after the final blank. Its 64 bytes take 88
    // base64 characters (22 groups of 4), so the count also leaves out the line end.
    const std::string sigBase64 = line.substr(line.rfind(' ') + 1, 88);
    // A correct signature of the same body by a key outside the policy. It is used as it is, and
    // also under the id of a trusted key.
    const std::string strangerLine = SignText(body, stranger).substr(body.size());
    const std::string lf = SignText("[General]\nSerial=1\nManifestURL=" + std::string(Url) + "\n", key);
    // Several verdicts share one message, so the user reads the same text for an unsigned
    // manifest, an unknown key and a bad signature, while the verdict tells them apart. The table
    // also fixes the order of checks: a manifest with neither a serial nor the right address is
    // refused for its address. A trusted key id only picks the key, and the signature still has to
    // match it.
    const struct {
        const char* name;
        std::string manifest;
        // The highest serial accepted before, or nullopt when there is none. For a manifest with
        // serial 7, the values 6 and 7 let it pass and 8 makes it a rollback.
        std::optional<uint64_t> highest;
        TManifestVerdict verdict;
        const char* message;
    } cases[] = {
        {"good", signedText, std::nullopt, TManifestVerdict::mvAccepted, ""},
        {"good, same serial as before", signedText, 7, TManifestVerdict::mvAccepted, ""},
        {"good, higher serial than before", signedText, 6, TManifestVerdict::mvAccepted, ""},
        {"by the second trusted key", SignText(body, other), std::nullopt, TManifestVerdict::mvAccepted, ""},
        {"line ends LF, none after the signature", lf.substr(0, lf.size() - 1), std::nullopt,
         TManifestVerdict::mvAccepted, ""},
        {"unsigned", body, std::nullopt, TManifestVerdict::mvNotSigned,
         "The manifest is not signed by a trusted key."},
        {"empty", "", std::nullopt, TManifestVerdict::mvNotSigned,
         "The manifest is not signed by a trusted key."},
        {"not last", body.substr(0, body.size() - 2) + line + "\r\n[Groups]\r\nEvil=1\r\n", std::nullopt,
         TManifestVerdict::mvNotSigned, "The manifest is not signed by a trusted key."},
        {"blank line after it", signedText + "\r\n", std::nullopt, TManifestVerdict::mvNotSigned,
         "The manifest is not signed by a trusted key."},
        {"doubled", signedText + line, std::nullopt, TManifestVerdict::mvBadSignature,
         "The manifest is not signed by a trusted key."},
        {"doubled, indented copy inside", "  " + line + body + line, std::nullopt,
         TManifestVerdict::mvBadSignature, "The manifest is not signed by a trusted key."},
        {"wrong key id", body + ";signature ed25519 0123456789abcdef " + sigBase64 + "\r\n", std::nullopt,
         TManifestVerdict::mvUntrustedKey, "The manifest is not signed by a trusted key."},
        {"untrusted signer", body + strangerLine, std::nullopt, TManifestVerdict::mvUntrustedKey,
         "The manifest is not signed by a trusted key."},
        {"trusted id, other signer",
         body + ";signature ed25519 " + id + " " + strangerLine.substr(strangerLine.rfind(' ') + 1),
         std::nullopt, TManifestVerdict::mvBadSignature, "The manifest is not signed by a trusted key."},
        {"bad base64", body + ";signature ed25519 " + id + " " + sigBase64.substr(0, 87) + "!\r\n",
         std::nullopt, TManifestVerdict::mvBadSignature, "The manifest is not signed by a trusted key."},
        {"short signature", body + ";signature ed25519 " + id + " " + Base64Encode("abc") + "\r\n",
         std::nullopt, TManifestVerdict::mvBadSignature, "The manifest is not signed by a trusted key."},
        {"other scheme", body + ";signature rsa " + id + " " + sigBase64 + "\r\n", std::nullopt,
         TManifestVerdict::mvBadSignature, "The manifest is not signed by a trusted key."},
        {"two blanks", body + ";signature ed25519  " + id + " " + sigBase64 + "\r\n", std::nullopt,
         TManifestVerdict::mvBadSignature, "The manifest is not signed by a trusted key."},
        {"no ManifestURL", SignText("[General]\r\nSerial=7\r\n", key), std::nullopt,
         TManifestVerdict::mvNoUrl, "The manifest does not name the address it is published at."},
        {"empty ManifestURL", SignText(Body("Serial=7\r\n", ""), key), std::nullopt,
         TManifestVerdict::mvOtherUrl, "The manifest is published for another address ()."},
        {"for another channel",
         SignText(Body("Serial=9\r\n", "http://127.0.0.1/tavik/stable/tavikversions.ini"), key), std::nullopt,
         TManifestVerdict::mvOtherUrl,
         "The manifest is published for another address (http://127.0.0.1/tavik/stable/tavikversions.ini)."},
        {"for another host",
         SignText(Body("Serial=9\r\n", "http://127.0.0.2/tavik/beta/tavikversions.ini"), key), std::nullopt,
         TManifestVerdict::mvOtherUrl,
         "The manifest is published for another address (http://127.0.0.2/tavik/beta/tavikversions.ini)."},
        {"scheme and host in other letter case",
         SignText(Body("Serial=7\r\n", "HTTP://127.0.0.1/tavik/beta/tavikversions.ini"), key), std::nullopt,
         TManifestVerdict::mvAccepted, ""},
        {"no serial, another channel", SignText(Body("", "http://127.0.0.1/x.ini"), key), std::nullopt,
         TManifestVerdict::mvOtherUrl,
         "The manifest is published for another address (http://127.0.0.1/x.ini)."},
        {"lower serial", signedText, 8, TManifestVerdict::mvRollback,
         "The manifest is older than the one already installed (serial 7, installed serial 8)."},
        {"no serial", SignText(Body(""), key), std::nullopt, TManifestVerdict::mvNoSerial,
         "The manifest has no valid serial number."},
        {"serial not decimal", SignText(Body("Serial=0x10\r\n"), key), std::nullopt,
         TManifestVerdict::mvNoSerial, "The manifest has no valid serial number."},
        {"expired", SignText(Body("Serial=7\r\nExpires=2026-05-01T00:00:00Z\r\n"), key), std::nullopt,
         TManifestVerdict::mvExpired, "The manifest expired on 2026-05-01T00:00:00Z."},
        {"expires now", SignText(Body("Serial=7\r\nExpires=" + FormatUtcTime(Now) + "\r\n"), key),
         std::nullopt, TManifestVerdict::mvExpired, "The manifest expired on 2026-05-28T20:26:40Z."},
        {"expires later", SignText(Body("Serial=7\r\nExpires=2026-06-01T00:00:00Z\r\n"), key), std::nullopt,
         TManifestVerdict::mvAccepted, ""},
        {"expiry unreadable", SignText(Body("Serial=7\r\nExpires=next year\r\n"), key), std::nullopt,
         TManifestVerdict::mvBadExpiry, "The manifest has an invalid expiry time."},
    };
    for (const auto& c : cases) {
        const TManifestDecision decision = Check(c.manifest, c.highest);
        EXPECT_EQ(decision.Verdict, c.verdict) << c.name << ": " << decision.Detail;
        EXPECT_EQ(decision.Message, c.message) << c.name;
        // Accepted() has to agree with the verdict in every row, since callers may look at either
        // of them.
        EXPECT_EQ(decision.Accepted(), c.verdict == TManifestVerdict::mvAccepted) << c.name;
    }
}

TEST_F(Verifier, AcceptedDecisionCarriesKeySerialAndExpiry) {
    const TManifestDecision plain = Check(signedText);
    // The id is that of the key that signed, not of the first key in the policy.
    EXPECT_EQ(plain.KeyId, KeyId(key.Public));
    EXPECT_EQ(plain.Serial, 7u);
    // A manifest without an Expires line leaves the field empty, and the verifier accepts it
    // without an end date.
    EXPECT_FALSE(plain.Expires);
    const TManifestDecision expiring =
        Check(SignText(Body("Serial=12\r\nExpires=2030-01-02T03:04:05Z\r\n"), key));
    EXPECT_EQ(expiring.Serial, 12u);
    EXPECT_EQ(expiring.Expires, ParseUtcTime("2030-01-02T03:04:05Z"));
}

TEST_F(Verifier, OneFlippedByteAnywhereIsRefused) {
    // Without this, a manifest refused for some other reason would make every check in the loop
    // pass.
    ASSERT_TRUE(Check(signedText).Accepted());
    for (std::size_t i = 0; i < signedText.size(); ++i)
        for (const char mask : {'\x01', '\x20', '\x80'}) {
            std::string tampered = signedText;
            tampered[i] ^= mask;
            EXPECT_FALSE(Check(tampered).Accepted()) << "byte " << i << " mask " << int(mask);
        }
    // Removing or adding a byte at the front shifts the whole text, which the flips above cannot
    // show.
    EXPECT_FALSE(Check(signedText.substr(1)).Accepted());
    EXPECT_FALSE(Check(" " + signedText).Accepted());
}

TEST_F(Verifier, TheSignatureIsThatOfTheSha512OfTheCoveredBytes) {
    // The digest is compared as 64 raw bytes, written as 128 hexadecimal digits. The value is the
    // well-known SHA-512 result for "abc", so a change of hash or any prefix added before hashing
    // would show here.
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(SignedDigest("abc").data()), 64),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    const TSignatureLine line = ReadSignatureLine(signedText);
    ASSERT_EQ(line.State, TSignatureLineState::slFound);
    // The signature covers the body up to the start of the signature line and not the line itself.
    // Anything else that signs manifests has to hash exactly these bytes.
    EXPECT_TRUE(Verify(key.Public, SignedDigest(body), line.Signature));
}

TEST_F(Verifier, LargeManifestsSignAndVerify) {
    std::string large =
        "[General]\r\nSerial=3\r\nManifestURL=" + std::string(Url) + "\r\n[Group (default)]\r\n";
    // Forty thousand entries of about 50 bytes each make a text of some two million bytes.
    for (int i = 0; i < 40000; ++i)
        large += "dir\\file" + std::to_string(i) + ".dat=1234;2026-12-01;dir/file" + std::to_string(i) +
                 ".dat\r\n";
    // Keeps the test honest: if the loop were shortened, it would no longer be about large
    // manifests.
    ASSERT_GT(large.size(), 1'000'000u);
    const std::string signedLarge = SignText(large, key);
    EXPECT_EQ(Check(signedLarge).Verdict, TManifestVerdict::mvAccepted);
    std::string tampered = signedLarge;
    // Changes one bit in the middle of the covered text. The signature line stays whole, so the
    // verdict is a bad signature and not an unsigned manifest.
    tampered[large.size() / 2] ^= 1;
    EXPECT_EQ(Check(tampered).Verdict, TManifestVerdict::mvBadSignature);
}

TEST_F(Verifier, WithoutKeysEverythingIsUsedAsItIs) {
    for (const std::string& manifest : {signedText, body, std::string("not a manifest")}) {
        const TManifestDecision decision =
            VerifyManifest(manifest, TManifestPolicy{{}, 99, Now, "http://x/"});
        EXPECT_EQ(decision.Verdict, TManifestVerdict::mvNotChecked);
        EXPECT_TRUE(decision.Accepted());
        EXPECT_EQ(decision.Message, "");
    }
}

TEST_F(Verifier, SigningKeepsTheTextsLineEndsAndReplacesAnOldSignature) {
    // The signature line takes over the line end that the text uses. An empty text has none to
    // copy and gets CRLF.
    const struct {
        std::string text, lineEnd;
    } cases[] = {{"[General]\r\nSerial=1\r\n", "\r\n"},
                 {"[General]\nSerial=1\n", "\n"},
                 {"[General]\rSerial=1\r", "\r"},
                 {"[General]\nSerial=1", "\n"}, // the last line gets its line end first
                 {"", "\r\n"}};
    for (const auto& c : cases) {
        const std::string once = SignText(c.text, key);
        ASSERT_EQ(once.substr(once.size() - c.lineEnd.size()), c.lineEnd) << c.text;
        const TSignatureLine line = ReadSignatureLine(once);
        EXPECT_EQ(line.State, TSignatureLineState::slFound) << c.text;
        // Compares only the length of the original text, because a text without a final line end
        // gains one before it is signed.
        EXPECT_EQ(line.Signed.substr(0, c.text.size()), c.text);
        // Removing the signature line must give back exactly the bytes that were signed, or
        // signing a second time would cover something else.
        EXPECT_EQ(WithoutSignatureLine(once), line.Signed);
        // Signing again gives the same bytes (Ed25519 is deterministic) and never a second line.
        EXPECT_EQ(SignText(once, key), once) << c.text;
        // Signing with a different key replaces the old line. A second line left beneath the first
        // would become part of the covered text.
        EXPECT_EQ(ReadSignatureLine(SignText(once, other)).State, TSignatureLineState::slFound);
    }
}

TEST_F(Verifier, OldReadersSeeTheSameManifestWithOrWithoutTheSignature) {
    TMemIniFile plain(""), withSignature("");
    plain.SetText(body);
    withSignature.SetText(signedText);
    // The signature line starts with a semicolon, so the INI reader takes it for a comment.
    // Programs that know nothing of signatures can go on reading signed manifests.
    EXPECT_EQ(withSignature.GetText(), plain.GetText());
}

TEST(ManifestFields, UtcTimesSerialsAndSizes) {
    // The accepted range runs from second 0 of 1970 to the last second of the year 9999. The year
    // 2000 is a leap year because it is divisible by 400, so its 29 February is valid.
    EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(ParseUtcTime("2000-02-29T12:34:56Z"), 951827696);
    EXPECT_EQ(ParseUtcTime("9999-12-31T23:59:59Z"), 253402300799);
    // One rule is broken in each: a day, month, hour or minute that does not exist, a blank for
    // the T, no Z, an offset in its place, a time before 1970, a month of one digit, a sign in the
    // year, and an empty text.
    for (const char* bad :
         {"2001-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-04-31T00:00:00Z", "2026-01-01T24:00:00Z",
          "2026-01-01T00:60:00Z", "2026-01-01 00:00:00Z", "2026-01-01T00:00:00", "2026-01-01T00:00:00+01:00",
          "1969-12-31T23:59:59Z", "2026-1-01T00:00:00Z", "+026-01-01T00:00:00Z", ""})
        EXPECT_FALSE(ParseUtcTime(bad)) << bad;
    // Formatting and parsing have to be exact opposites, at both ends of the range too, because
    // messages show the formatted time.
    for (const TUnixTime time : {TUnixTime(0), TUnixTime(951827696), TUnixTime(253402300799), Now})
        EXPECT_EQ(ParseUtcTime(FormatUtcTime(time)), time);

    EXPECT_EQ(ParseSerial("0"), 0u);
    // Leading zeros are allowed and do not switch to octal.
    EXPECT_EQ(ParseSerial("0042"), 42u);
    // Nineteen digits are the most that are read. This value is above the signed 64-bit range, so
    // serials have to stay unsigned. The smallest number of twenty digits is refused below
    // although it would still fit into 64 bits.
    EXPECT_EQ(ParseSerial("9999999999999999999"), 9999999999999999999u);
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1e3", "$10", "10000000000000000000"})
        EXPECT_FALSE(ParseSerial(bad)) << bad;

    EXPECT_EQ(DeclaredSize("900;1.2.0.5;client.exe.gz"), 900u);
    // Above 4,294,967,295, so the size must not pass through a 32-bit number.
    EXPECT_EQ(DeclaredSize("5000000000;1;big.bin"), 5000000000u);
    // A number with no semicolon after it is not a size either, so an entry cut off after its
    // first field is refused.
    for (const char* bad : {"", "900", ";1;a", "$10;1;a", " 9;1;a", "9k;1;a"})
        EXPECT_FALSE(DeclaredSize(bad)) << bad;
}

TEST_F(Verifier, WithoutAUrlToCompareManifestUrlMustOnlyBeThere) {
    const auto verdict = [&](const std::string& manifest) {
        // The last nullopt means that no address is given to compare with. ManifestURL may then
        // name any host, but a manifest without the line is still refused.
        return VerifyManifest(manifest, TManifestPolicy{{key.Public}, std::nullopt, Now, std::nullopt})
            .Verdict;
    };
    EXPECT_EQ(verdict(SignText(Body("Serial=1\r\n", "http://elsewhere/m.ini"), key)),
              TManifestVerdict::mvAccepted);
    EXPECT_EQ(verdict(SignText("[General]\r\nSerial=1\r\n", key)), TManifestVerdict::mvNoUrl);
    // Detail is a longer text than Message. It names the address and the serial even when the
    // manifest is accepted.
    EXPECT_NE(Check(signedText).Detail.find(std::string(" for ") + Url + ", serial 7"), std::string::npos)
        << Check(signedText).Detail;
}

// The replay the binding stops stays stopped: a manifest names where it may be served, and its https form
// counts only as the upgrade of ManifestURL, never as a second, unrelated address.
TEST_F(Verifier, AManifestNamingItsHttpsFormServesProgramsBuiltForEither) {
    const std::string http = "http://h/tavik/beta/v.ini", https = "https://h/tavik/beta/v.ini";
    // The manifest's ManifestURL stays the http address. The first argument adds lines to it, and
    // the second is the address the program was built with.
    const auto verdict = [&](const std::string& general, const std::string& builtIn) {
        const std::string text = SignText(Body("Serial=1\r\n" + general, http), key);
        return VerifyManifest(text, TManifestPolicy{{key.Public}, std::nullopt, Now, builtIn}).Verdict;
    };
    const std::string named = "HttpsManifestURL=" + https + "\r\n";
    EXPECT_EQ(verdict(named, http), TManifestVerdict::mvAccepted);
    EXPECT_EQ(verdict(named, https), TManifestVerdict::mvAccepted);
    EXPECT_EQ(verdict("", https), TManifestVerdict::mvOtherUrl) << "without it, as before";
    // The program's address has to equal one of the two named. Another path is refused although
    // the scheme and host match the https form.
    EXPECT_EQ(verdict(named, "https://h/tavik/stable/v.ini"), TManifestVerdict::mvOtherUrl);
    // Here the program's address equals HttpsManifestURL exactly and is still refused, because
    // that line counts only when it is the https form of ManifestURL. Another host fails this, and
    // so does port 8443 beside an http address with no port.
    EXPECT_EQ(
        verdict("HttpsManifestURL=https://other/tavik/beta/v.ini\r\n", "https://other/tavik/beta/v.ini"),
        TManifestVerdict::mvOtherUrl);
    EXPECT_EQ(
        verdict("HttpsManifestURL=https://h:8443/tavik/beta/v.ini\r\n", "https://h:8443/tavik/beta/v.ini"),
        TManifestVerdict::mvOtherUrl);
    // An https ManifestURL names no http form: a program built for http refuses it.
    const std::string downgrade = SignText(Body("Serial=1\r\nHttpsManifestURL=" + http + "\r\n", https), key);
    EXPECT_EQ(VerifyManifest(downgrade, TManifestPolicy{{key.Public}, std::nullopt, Now, http}).Verdict,
              TManifestVerdict::mvOtherUrl);
}

TEST(ManifestFields, ManifestUrlsCompareSchemeAndHostWithoutCaseAndTheRestExactly) {
    // The host ends at the first slash or question mark, and what follows is compared byte for
    // byte. Ports are compared as written, so h:8080 and h differ. Text without a scheme has no
    // part where letter case is ignored.
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"http://h/tavik/beta/v.ini", "http://h/tavik/beta/v.ini", true},
        {"HTTP://H/tavik/beta/v.ini", "http://h/tavik/beta/v.ini", true},
        {"http://Host:8080/a", "http://hOST:8080/a", true},
        {"http://h/Tavik/beta/v.ini", "http://h/tavik/beta/v.ini", false},
        {"http://h/a?X=1", "http://h/a?x=1", false},
        {"http://h:8080/a", "http://h/a", false},
        {"http://h/a", "http://h/a/", false},
        {"http://h", "http://H", true},
        {"http://h?Q", "http://H?Q", true},
        {"http://h.example/a", "http://h/a", false},
        {"no scheme/A", "no scheme/a", false},
        {"no scheme", "no scheme", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameManifestUrl(c.a, c.b), c.same) << c.a << " " << c.b;
        // Repeated with the arguments swapped, because the comparison must not depend on which
        // side comes from the manifest.
        EXPECT_EQ(SameManifestUrl(c.b, c.a), c.same) << c.b << " " << c.a;
    }
    TMemIniFile ini("");
    ini.SetText("[General]\r\nmanifesturl = http://h/a \r\n");
    // The name is found in any letter case, and the blanks around the value are dropped.
    EXPECT_EQ(ReadManifestUrl(ini), "http://h/a");
    ini.SetText("[General]\r\nSerial=1\r\n");
    // A missing line gives no value at all, which lets the verifier tell "names no address" from
    // "names an empty one".
    EXPECT_FALSE(ReadManifestUrl(ini));
}

// During a move to https one manifest serves programs built for its http URL and for that URL's https form;
// never a downgrade, another host, port or path, whatever the manifest names.
TEST(ManifestFields, TheHttpsFormIsTheSameHostPortRuleAndPathOnly) {
    // Ports match when both are the default of their scheme, written or left out (443 with 80), or
    // when both are the same number. Addresses with a user name, or with no path, are refused even
    // when the rest agrees. In [::1] the colons belong to the address and not to a port.
    const struct {
        const char *https, *http;
        bool form;
    } cases[] = {
        {"https://h/tavik/beta/v.ini", "http://h/tavik/beta/v.ini", true},
        {"HTTPS://H/tavik/beta/v.ini", "http://h/tavik/beta/v.ini", true},
        {"https://h:443/a", "http://h:80/a", true},
        {"https://h/a", "http://h:80/a", true},
        {"https://h:8080/a", "http://h:8080/a", true},
        {"https://h/a", "http://h:8080/a", false},
        {"https://h:8443/a", "http://h/a", false},
        {"http://h/a", "https://h/a", false}, // a downgrade
        {"https://h/a", "https://h/a", false},
        {"https://other/a", "http://h/a", false},
        {"https://h.evil/a", "http://h/a", false},
        {"https://h/b", "http://h/a", false},
        {"https://h/A", "http://h/a", false},
        {"https://h/a?x", "http://h/a", false},
        {"https://user@h/a", "http://user@h/a", false},
        {"ftp://h/a", "http://h/a", false},
        {"https://h", "http://h", false},
        {"https://[::1]/a", "http://[::1]/a", true},
        {"https://[::1]:8080/a", "http://[::1]/a", false},
        {"", "", false},
    };
    // The order of arguments matters here, unlike in SameManifestUrl: the https address comes
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(IsHttpsFormOf(c.https, c.http), c.form) << c.https << " for " << c.http;
}

TEST(ManifestFields, HashesAreReadFromTheirGroupsSectionAsTheDialectReadsIt) {
    TMemIniFile ini("");
    // The second hash is in capitals, so the first check also shows that hexadecimal digits are
    // read in either case.
    const std::string a(64, 'a'), b(64, 'B');
    ini.SetText("[Hashes Group (default)]\r\nclient.exe=" + a + "\r\nCLIENT.EXE=" + b +
                "\r\nshort=abc\r\n[Hashes Group Extras]\r\nmusic\\theme.ogg = " + a +
                " \r\n"
                "[General]\r\nSerial=5\r\nExpires=\r\n");
    EXPECT_EQ(ReadFileHash(ini, "(default)", "client.exe"), DigestFromHex(b)); // the last of a name wins
    EXPECT_EQ(ReadFileHash(ini, "extras", "MUSIC\\THEME.OGG"), DigestFromHex(a));
    // A hash of the wrong length reads like a missing one, so callers have a single case to
    // refuse.
    EXPECT_FALSE(ReadFileHash(ini, "(default)", "short"));
    EXPECT_FALSE(ReadFileHash(ini, "(default)", "missing"));
    EXPECT_FALSE(ReadFileHash(ini, "Other", "client.exe"));
    EXPECT_EQ(ReadSerial(ini), 5u);
    const TExpiry expiry = ReadExpires(ini);
    // An Expires line without a value is reported as present but without a time. Treated as
    // missing, it would turn a mistyped expiry into a manifest that does not expire.
    EXPECT_TRUE(expiry.Present);
    EXPECT_FALSE(expiry.Time);
}

TEST(ManifestFields, PlainContentsOfCopiesAreReadFromTheirGroupsSection) {
    // One digit short of a SHA-256 value, for the list of refused lines below.
    const std::string a(64, 'a'), b(63, 'b');
    TMemIniFile ini("");
    ini.SetText("[Contents Group (default)]\r\nclient.exe=5000000000;" + a + "\r\nempty.txt=0;" + a +
                "\r\n[Hashes Group (default)]\r\nreadme.txt=" + a + "\r\n");
    const std::optional<TPlainContent> client = ReadPlainContent(ini, "(DEFAULT)", "CLIENT.EXE");
    // Stops the test here if nothing was read, since the next lines look into the value.
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Size, 5000000000u);
    EXPECT_EQ(client->Sha256, DigestFromHex(a));
    // An empty file is a valid entry, so size 0 must not be taken to mean that no size was given.
    EXPECT_EQ(ReadPlainContent(ini, "(default)", "empty.txt")->Size, 0u);
    EXPECT_FALSE(ReadPlainContent(ini, "(default)", "readme.txt")) << "a hash is no contents line";
    // The form is digits, one semicolon and exactly 64 hexadecimal digits. Refused are a missing
    // part, 63 or 65 digits, a sign, blanks around the size, a letter in it, and anything after
    // the hash.
    for (const std::string& bad : {std::string(), a, ";" + a, "12;" + b, "12;" + a + "0", "-1;" + a,
                                   " 12;" + a, "12 ;" + a, "12;" + a + ";", "1x;" + a})
        EXPECT_FALSE(ParsePlainContent(bad)) << bad;
    EXPECT_EQ(ContentsSectionName("Extras"), "Contents Group Extras");
}

} // namespace

// SHA-256 (also on a second thread), Ed25519 and base64 against published vectors, and the text forms of
// keys.
#include "common/TempDir.h"
#include "signing/BackgroundHash.h"
#include "signing/Base64.h"
#include "signing/Ed25519.h"
#include "signing/Sha256.h"

#include <gtest/gtest.h>

using namespace tavik;
using tavik::test::TTempDir;

namespace {

// Takes two digits at a time, so "af82" gives the bytes af and 82. The input must have an even
// number of hex digits.
std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The hex must come to exactly N bytes: 64 digits for the 32-byte seeds and public keys below.
template <std::size_t N> std::array<uint8_t, N> Array(const std::string& hex) {
    const std::string bytes = Unhex(hex);
    std::array<uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::string Hex(const TSignature& signature) {
    return ToHex(signature.data(), signature.size());
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    // The third input is 56 bytes long. SHA-256 appends at least 9 bytes of padding and length,
    // and 56 + 9 = 65 no longer fits one 64-byte block, so this case needs a second one.
    const struct {
        std::string input, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHex(Sha256(c.input)), c.digest) << c.input;
        TSha256 pieces;
        // One byte per call makes the hash collect its blocks from pieces; the digest must not
        // depend on how the input was divided.
        for (char ch : c.input)
            pieces.Update(&ch, 1);
        EXPECT_EQ(ToHex(pieces.Final()), c.digest) << c.input;
    }
}

TEST(Sha256, FileLargerThanOneReadBlock) {
    TTempDir dir;
    std::string bytes(1'000'000, 'a');
    dir.Write("big", bytes);
    uint64_t size = 0;
    EXPECT_EQ(ToHex(Sha256OfFile(dir.File("big"), &size)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(size, 1'000'000u);
    // A missing file must throw; an empty file's digest in its place would look like a valid
    // answer.
    EXPECT_THROW(Sha256OfFile(dir.File("missing")), std::exception);
}

// Sizes around the first block (hashed on the caller's thread) and enough blocks to go round the ring
// twice, fed in pieces that straddle blocks; the caller's buffer is spoilt after every call.
TEST(Sha256, OnASecondThreadTheSameDigestForEverySizeAndPieceSize) {
    constexpr std::size_t Block = TBackgroundHash::BlockSize;
    // The 17 extra bytes leave a last block that is not full, after the ring has been gone round
    // twice.
    std::string stream(2 * TBackgroundHash::Blocks * Block + 17, '\0');
    // The content has to vary between blocks, or blocks hashed twice or in the wrong order could
    // go unnoticed. i * 131 alone repeats after 256 bytes; adding i / 7 stretches that to 896.
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<char>(i * 131 + i / 7);
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, Block - 1, Block, Block + 1, 4 * Block, stream.size()}) {
        const std::string_view bytes(stream.data(), size);
        // Pieces of 7 bytes, pieces a little over half a block so that the second crosses a
        // block's end, and everything at once. For size 0 the maximum keeps the step above zero;
        // no Update is made then, and Final must still give the digest of no bytes.
        for (const std::size_t piece : {std::size_t{7}, Block / 2 + 3, std::max<std::size_t>(size, 1)}) {
            TBackgroundHash hash;
            std::string buffer;
            for (std::size_t at = 0; at < size; at += piece) {
                buffer.assign(bytes.substr(at, piece));
                hash.Update(buffer.data(), buffer.size());
                // Update has to be done with the caller's memory when it returns. If the second
                // thread still read from it, it would hash x in place of the data and the digests
                // would differ.
                buffer.assign(buffer.size(), 'x');
            }
            EXPECT_EQ(ToHex(hash.Final()), ToHex(Sha256(bytes))) << size << " in pieces of " << piece;
        }
    }
}

TEST(Sha256, OnASecondThreadDroppedMidwayEndsWithoutADigest) {
    // There is nothing to compare: the test passes by coming to its end. A destructor that waited
    // for a Final that is never called would hang here.
    for (const std::size_t size : {std::size_t{10}, std::size_t{300'000}, std::size_t{3'000'000}}) {
        const std::string bytes(size, 'a');
        TBackgroundHash hash;
        hash.Update(bytes.data(), bytes.size());
    } // returns: the thread ends with the blocks left unhashed
}

TEST(Sha256, HexDigestsParseOnlyWhenExact) {
    const std::string good(64, 'a');
    // Exactly 64 hex digits are taken, capitals as well. Among the bad ones, 63 digits and a g
    // have the right length and fail by the last character alone.
    EXPECT_TRUE(DigestFromHex(good));
    EXPECT_TRUE(DigestFromHex(std::string(64, 'F')));
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                   std::string(63, 'a') + " ", std::string()})
        EXPECT_FALSE(DigestFromHex(bad)) << bad;
}

TEST(Base64, EncodesAndDecodesOnlyTheCanonicalForm) {
    const struct {
        // The lengths run through all three remainders: one byte left over gives two padding
        // signs, two give one, none gives none. The last row is ff fe 00, in groups of six bits
        // 63, 63, 56 and 0, hence //4A; it covers bytes above 7f and a NUL.
        std::string bytes, text;
    } round[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : round) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    }
    // Unpadded, wrongly padded, stray characters, blanks, and non-zero bits under the padding.
    for (const char* bad :
         {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9v", "Zm9-", "Zh==", "Zm9=", "=Zm9", "Zg==Zg=="})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

// RFC 8032, section 7.1, tests 1 and 3: this is plain Ed25519, so any other implementation agrees.
TEST(Ed25519, MatchesThePublishedVectors) {
    const struct {
        std::string seed, publicKey, message, signature;
    } vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0"
         "595bbe24655141438e7a100b"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7"
         "c15e9"
         "716ed28dc027beceea1ec40a"},
    };
    for (const auto& v : vectors) {
        const TKeyPair key{Array<32>(v.seed), Array<32>(v.publicKey)};
        // Ed25519 signatures have no random part: the same key and message give the same 64 bytes,
        // so the result can be compared whole with the published one.
        const TSignature signature = Sign(key, Unhex(v.message));
        EXPECT_EQ(Hex(signature), v.signature);
        EXPECT_TRUE(Verify(key.Public, Unhex(v.message), signature));
    }
}

TEST(Ed25519, AnyChangeOfMessageSignatureOrKeyFailsVerification) {
    const TKeyPair key = GenerateKeyPair();
    const TKeyPair other = GenerateKeyPair();
    EXPECT_NE(key.Public, other.Public);
    const std::string message = "[General]\r\nSerial=7\r\n";
    const TSignature signature = Sign(key, message);
    EXPECT_TRUE(Verify(key.Public, message, signature));
    EXPECT_FALSE(Verify(other.Public, message, signature));
    EXPECT_FALSE(Verify(key.Public, message + " ", signature));
    // Steps of 7 touch bytes 0, 7, 14 and so on to 63, in both 32-byte halves of the signature.
    // One flipped bit must be enough to fail.
    for (std::size_t i = 0; i < signature.size(); i += 7) {
        TSignature flipped = signature;
        flipped[i] ^= 1;
        EXPECT_FALSE(Verify(key.Public, message, flipped)) << i;
    }
}

TEST(Ed25519, MessagesTooLongForTheLibraryAreRefusedNotSigned) {
    // libgcrypt's S-expressions hold less than 64 KiB; a longer message must fail cleanly, not abort.
    const TKeyPair key = GenerateKeyPair();
    // The longest message allowed must still work, which puts the limit exactly between this
    // length and the next.
    const std::string longest(MaxSignedMessage, 'x');
    EXPECT_TRUE(Verify(key.Public, longest, Sign(key, longest)));
    const std::string tooLong(MaxSignedMessage + 1, 'x');
    EXPECT_THROW(Sign(key, tooLong), std::exception);
    // Signing throws on a message that is too long, but verifying answers false. The signature
    // used is a real one, made for the longest allowed message.
    EXPECT_FALSE(Verify(key.Public, tooLong, Sign(key, longest)));
}

TEST(Ed25519, KeyTextsRoundTripAndRefuseDamage) {
    const TKeyPair key = GenerateKeyPair();
    const std::string publicText = PublicKeyText(key.Public);
    EXPECT_EQ(publicText.substr(0, 8), "ed25519:");
    EXPECT_EQ(ParsePublicKeyText(publicText), key.Public);
    // The eight characters of the prefix are required: the bare base64 of the right key is
    // refused, and so is the right prefix with only 5 bytes behind it.
    EXPECT_FALSE(ParsePublicKeyText(publicText.substr(8)));
    EXPECT_FALSE(ParsePublicKeyText("ed25519:" + Base64Encode("short")));

    const std::string secretText = SecretKeyText(key);
    // One line end after the key is accepted, as a text file holding the key would have.
    const std::optional<TKeyPair> parsed = ParseSecretKeyText(secretText + "\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Seed, key.Seed);
    EXPECT_EQ(parsed->Public, key.Public);
    // A public half that does not belong to the seed would sign under a false name.
    const TKeyPair other = GenerateKeyPair();
    EXPECT_FALSE(ParseSecretKeyText(SecretKeyText(TKeyPair{key.Seed, other.Public})));
    EXPECT_FALSE(ParseSecretKeyText(publicText));

    // The id is the first 8 bytes of the SHA-256 of the public key, written as 16 hex digits. It
    // can be worked out from the public half alone.
    EXPECT_EQ(KeyId(key.Public).size(), 16u);
    EXPECT_EQ(KeyId(key.Public), ToHex(Sha256(std::string(key.Public.begin(), key.Public.end())).data(), 8));
}

} // namespace

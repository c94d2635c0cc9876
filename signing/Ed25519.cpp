/*
 * Makes and checks Ed25519 signatures by handing libgcrypt S-expressions built from raw bytes, and
 * turns keys into prefixed base64 text and back. Build packs the inputs, and CopyOut moves the
 * library's results into fixed-size arrays. GenerateKeyPair, Sign and Verify run
 * gcrypt::Initialise before the first S-expression, which Build relies on.
 */
#include "signing/Ed25519.h"

#include "platform/Errors.h"
#include "signing/Base64.h"
#include "signing/Gcrypt.h"
#include "signing/Sha256.h"

#include <cstring>

namespace tavik {
namespace {

// Neither prefix begins the other: they part at the eighth character, ":" against "-", so a secret
// key text is refused as a public key.
const std::string_view PublicPrefix = "ed25519:";
const std::string_view SecretPrefix = "ed25519-secret:";

// The view borrows the bytes, so the array behind it must outlive it.
std::string_view Bytes(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// libgcrypt may give a point with its 0x40 prefix ("native" form); the key is the 32 bytes after it.
template <std::size_t N> bool CopyOut(std::string bytes, std::array<uint8_t, N>& out) {
    // The length is tested along with the prefix: a 32-byte value that happens to begin with 0x40
    // stays whole, and only one of 33 bytes loses its first.
    if (bytes.size() == N + 1 && static_cast<uint8_t>(bytes[0]) == 0x40)
        bytes.erase(0, 1);
    // A value of another length is refused rather than padded. A missing token arrives empty and
    // fails here too.
    if (bytes.size() != N)
        return false;
    std::memcpy(out.data(), bytes.data(), N);
    return true;
}

// Each %b takes an int length and a pointer, filled from a and then b; a format with a single %b
// leaves b's pair unread. The narrowing to int relies on the callers, which pass 32-byte halves or
// messages already held to MaxSignedMessage.
gcrypt::TSexp Build(const char* format, std::string_view a, std::string_view b = {}) {
    gcrypt::TSexp sexp;
    const int aSize = static_cast<int>(a.size()), bSize = static_cast<int>(b.size());
    if (const gcry_error_t error =
            gcry_sexp_build(sexp.Out(), nullptr, format, aSize, a.data(), bSize, b.data()))
        gcrypt::Fail("Ed25519", error);
    return sexp;
}

} // namespace

TKeyPair GenerateKeyPair() {
    gcrypt::Initialise();
    gcrypt::TSexp parameters;
    if (const gcry_error_t error =
            gcry_sexp_build(parameters.Out(), nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"))
        gcrypt::Fail("Ed25519 key generation", error);
    gcrypt::TSexp key;
    if (const gcry_error_t error = gcry_pk_genkey(key.Out(), parameters.Get()))
        gcrypt::Fail("Ed25519 key generation", error);
    TKeyPair pair{};
    if (!CopyOut(key.Token("d"), pair.Seed) || !CopyOut(key.Token("q"), pair.Public))
        throw Exception("Ed25519 key generation: unexpected key form");
    return pair;
}

TSignature Sign(const TKeyPair& key, std::string_view message) {
    if (message.size() > MaxSignedMessage)
        throw Exception("Ed25519 signing: the message is too long to sign directly");
    gcrypt::Initialise();
    const gcrypt::TSexp secret = Build("(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                                       Bytes(key.Public.data(), 32), Bytes(key.Seed.data(), 32));
    const gcrypt::TSexp data = Build("(data (flags eddsa) (hash-algo sha512) (value %b))", message);
    gcrypt::TSexp signature;
    if (const gcry_error_t error = gcry_pk_sign(signature.Out(), data.Get(), secret.Get()))
        gcrypt::Fail("Ed25519 signing", error);
    std::array<uint8_t, 32> r{}, s{};
    if (!CopyOut(signature.Token("r"), r) || !CopyOut(signature.Token("s"), s))
        throw Exception("Ed25519 signing: unexpected signature form");
    TSignature result;
    // The halves are stored as r, then s, each 32 bytes; Verify splits the signature at the same
    // offset.
    std::memcpy(result.data(), r.data(), 32);
    std::memcpy(result.data() + 32, s.data(), 32);
    return result;
}

bool Verify(const TPublicKey& key, std::string_view message, const TSignature& signature) {
    if (message.size() > MaxSignedMessage)
        return false;
    gcrypt::Initialise();
    const gcrypt::TSexp publicKey =
        Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", Bytes(key.data(), 32));
    const gcrypt::TSexp data = Build("(data (flags eddsa) (hash-algo sha512) (value %b))", message);
    const gcrypt::TSexp value = Build("(sig-val (eddsa (r %b) (s %b)))", Bytes(signature.data(), 32),
                                      Bytes(signature.data() + 32, 32));
    // Any error counts as false, so a wrong signature and a key the library refuses look alike
    // here. A failure to build the expressions above throws instead.
    return gcry_pk_verify(value.Get(), data.Get(), publicKey.Get()) == 0;
}

std::string KeyId(const TPublicKey& key) {
    const TSha256Digest digest = Sha256(Bytes(key.data(), key.size()));
    return ToHex(digest.data(), 8);
}

std::string PublicKeyText(const TPublicKey& key) {
    return std::string(PublicPrefix) + Base64Encode(Bytes(key.data(), key.size()));
}

std::optional<TPublicKey> ParsePublicKeyText(std::string_view text) {
    // substr clamps its length, so a text shorter than the prefix just compares unequal, and the
    // later substr starts within the text.
    if (text.substr(0, PublicPrefix.size()) != PublicPrefix)
        return std::nullopt;
    const std::optional<std::string> bytes = Base64Decode(text.substr(PublicPrefix.size()));
    TPublicKey key;
    if (!bytes || bytes->size() != key.size())
        return std::nullopt;
    std::memcpy(key.data(), bytes->data(), key.size());
    return key;
}

std::string SecretKeyText(const TKeyPair& key) {
    // The seed comes first and the public key second, 64 bytes that make 88 base64 characters.
    return std::string(SecretPrefix) +
           Base64Encode(std::string(Bytes(key.Seed.data(), 32)) + std::string(Bytes(key.Public.data(), 32)));
}

std::optional<TKeyPair> ParseSecretKeyText(std::string_view text) {
    // The longer line end is tried first: removing only "\n" from "\r\n" would leave a "\r" that
    // Base64Decode refuses. The break limits this to one line end, so a text ending in two is
    // still refused.
    for (const std::string_view end : {"\r\n", "\n"})
        if (text.size() >= end.size() && text.substr(text.size() - end.size()) == end) {
            text.remove_suffix(end.size());
            break;
        }
    if (text.substr(0, SecretPrefix.size()) != SecretPrefix)
        return std::nullopt;
    const std::optional<std::string> bytes = Base64Decode(text.substr(SecretPrefix.size()));
    if (!bytes || bytes->size() != 64)
        return std::nullopt;
    TKeyPair pair;
    std::memcpy(pair.Seed.data(), bytes->data(), 32);
    std::memcpy(pair.Public.data(), bytes->data() + 32, 32);
    // A seed whose public half was edited would sign with one key and name another.
    if (!Verify(pair.Public, "key check", Sign(pair, "key check")))
        return std::nullopt;
    return pair;
}

} // namespace tavik

// Ed25519 (RFC 8032) key pairs, signatures and verification, and the text forms of keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

using TPublicKey = std::array<uint8_t, 32>;
using TSignature = std::array<uint8_t, 64>;

struct TKeyPair {
    std::array<uint8_t, 32> Seed; // the secret: RFC 8032's 32-byte private key
    TPublicKey Public;
};

// A fresh key pair from the library's strongest random source. Throws Exception on failure.
TKeyPair GenerateKeyPair();
// libgcrypt carries a message in an S-expression, which holds less than 64 KiB; longer texts are signed
// through their digest (SignatureLine.h).
constexpr std::size_t MaxSignedMessage = 32 * 1024;

// Throws Exception when the library refuses the key or message is longer than MaxSignedMessage.
TSignature Sign(const TKeyPair& key, std::string_view message);
// True exactly when signature is key's signature of message (false for a message too long to sign).
bool Verify(const TPublicKey& key, std::string_view message, const TSignature& signature);

// The short name a signature line gives its key: the first 8 bytes of the key's SHA-256, as 16 hex digits.
std::string KeyId(const TPublicKey& key);

// "ed25519:" and the base64 of the 32 key bytes: the form of a trusted key in the build setting.
std::string PublicKeyText(const TPublicKey& key);
std::optional<TPublicKey> ParsePublicKeyText(std::string_view text);
// "ed25519-secret:" and the base64 of seed and public key, the one line of a secret key file.
std::string SecretKeyText(const TKeyPair& key);
// std::nullopt unless the text is that line (one line end allowed) and the two halves belong together.
std::optional<TKeyPair> ParseSecretKeyText(std::string_view text);

} // namespace tavik

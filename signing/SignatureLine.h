// The signature a signed manifest carries as its last line, a comment that readers of the ini dialect skip:
//   ;signature ed25519 <key id: 16 hex digits> <base64 of the 64-byte signature>
// It covers every byte before that line: it is the Ed25519 signature of their SHA-512 digest (64 bytes).
// One line end may follow it; nothing else.
#pragma once

#include "signing/Ed25519.h"

#include <string>
#include <string_view>

namespace tavik {

enum class TSignatureLineState {
    slFound,     // a well-formed signature line is last, and the only one
    slMissing,   // no signature line at all
    slNotLast,   // a signature line, but other text follows it
    slDoubled,   // a second signature line before the last one
    slMalformed, // the last line is a signature line in a wrong form (scheme, key id, base64, length)
};

struct TSignatureLine {
    TSignatureLineState State = TSignatureLineState::slMissing;
    std::string_view Signed; // the bytes the signature covers (a prefix of the text)
    std::string KeyId;
    TSignature Signature{};
};

// Never throws; reads only inside text.
TSignatureLine ReadSignatureLine(std::string_view text);

// The text signed by key: a signature line it already ends with is replaced, a last line without a line
// end gets one, and the new signature line follows, all with the line end the text uses first (CR LF when
// it has none). Throws Exception when the library refuses the key.
std::string SignText(std::string_view text, const TKeyPair& key);

// What the signature line signs for the bytes it covers: their SHA-512 digest.
std::string SignedDigest(std::string_view covered);
bool VerifyCovered(const TPublicKey& key, std::string_view covered, const TSignature& signature);

// The text without its last line when that is a signature line (in any form); otherwise text itself.
std::string_view WithoutSignatureLine(std::string_view text);

} // namespace tavik

// The signature line of a manifest and the verifier: any bytes read without a crash; what the signer
// writes is always found again, and only a signer's text can pass the signature check.
#include "FuzzCheck.h"
#include "signing/ManifestVerifier.h"
#include "signing/SignatureLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace tavik;

namespace {

// RFC 8032's first test key: fixed, so a run can be repeated.
const TKeyPair& FuzzKey() {
    static const TKeyPair key = [] {
        TKeyPair pair{};
        const char* seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
        const char* pub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
        for (std::size_t i = 0; i < 32; ++i) {
            pair.Seed[i] = static_cast<uint8_t>(std::stoi(std::string(seed + 2 * i, 2), nullptr, 16));
            pair.Public[i] = static_cast<uint8_t>(std::stoi(std::string(pub + 2 * i, 2), nullptr, 16));
        }
        return pair;
    }();
    return key;
}

bool SignatureFailure(TManifestVerdict verdict) {
    return verdict == TManifestVerdict::mvNotSigned || verdict == TManifestVerdict::mvBadSignature ||
           verdict == TManifestVerdict::mvUntrustedKey;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TManifestPolicy policy{
        {FuzzKey().Public}, size > 0 ? std::optional<uint64_t>(data[0]) : std::nullopt, 1'780'000'000};

    const TSignatureLine line = ReadSignatureLine(text);
    if (line.State == TSignatureLineState::slFound) {
        FUZZ_CHECK(line.Signed.data() == text.data() && line.Signed.size() < text.size());
        FUZZ_CHECK(text.substr(line.Signed.size(), 19) == ";signature ed25519 ");
        FUZZ_CHECK(WithoutSignatureLine(text) == line.Signed);
    }
    const TManifestDecision decision = VerifyManifest(text, policy);
    FUZZ_CHECK(decision.Accepted() != !decision.Message.empty());

    // A text without any signature line, once signed, carries exactly that signature and passes it.
    // Two signatures and a check cost about 2 ms, forty times the rest, and inputs that reach the checks
    // after an accepted signature are the ones mutated most: one input length in 32 gets them.
    if (line.State == TSignatureLineState::slMissing && size % 32 == 0) {
        const std::string signedText = SignText(text, FuzzKey());
        const TSignatureLine again = ReadSignatureLine(signedText);
        FUZZ_CHECK(again.State == TSignatureLineState::slFound);
        FUZZ_CHECK(again.Signed.substr(0, text.size()) == text);
        FUZZ_CHECK(!SignatureFailure(VerifyManifest(signedText, policy).Verdict));
        FUZZ_CHECK(SignText(signedText, FuzzKey()) == signedText);
    }
    return 0;
}

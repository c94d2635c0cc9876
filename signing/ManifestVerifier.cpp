/*
 * Decides whether a manifest may be used, by a chain of checks in which the first failure returns
 * at once with its own verdict. CheckSignature comes first and settles which bytes the signature
 * covers; the fields are then read from those bytes alone, so text outside them cannot supply a
 * URL, serial or expiry. One decision object is filled along the way, and a refusal is a fresh
 * object from Refuse. Nothing is stored here: the highest serial and the current time come in
 * through the policy, and recording an accepted serial is left to the caller.
 */
#include "signing/ManifestVerifier.h"

#include "ini/MemIniFile.h"
#include "signing/SignatureLine.h"

namespace tavik {
namespace {

// Shared by all signature failures, so the user sees one text whichever check failed; the verdict
// and Detail tell the cases apart.
const char* const UntrustedMessage = "The manifest is not signed by a trusted key.";

// Starts from an empty decision, so a refusal carries no key id, serial or expiry, even when those
// were already read from the manifest.
TManifestDecision Refuse(TManifestVerdict verdict, std::string message, std::string detail) {
    TManifestDecision decision;
    decision.Verdict = verdict;
    decision.Message = std::move(message);
    decision.Detail = std::move(detail);
    return decision;
}

// The signature line's checks; Accepted with the key id when it verifies.
TManifestDecision CheckSignature(const TSignatureLine& line, const std::vector<TPublicKey>& keys) {
    switch (line.State) {
    case TSignatureLineState::slMissing:
        return Refuse(TManifestVerdict::mvNotSigned, UntrustedMessage, "no signature line");
    case TSignatureLineState::slNotLast:
        return Refuse(TManifestVerdict::mvNotSigned, UntrustedMessage,
                      "the signature line is not the last line");
    case TSignatureLineState::slDoubled:
        return Refuse(TManifestVerdict::mvBadSignature, UntrustedMessage, "more than one signature line");
    case TSignatureLineState::slMalformed:
        return Refuse(TManifestVerdict::mvBadSignature, UntrustedMessage, "the signature line is malformed");
    // The one state that goes on to the keys; the signature itself is still unproven here.
    case TSignatureLineState::slFound:
        break;
    }
    // The key id in the line only selects which key to try. The first key with that id decides: if
    // its signature fails, the manifest is refused without trying the others.
    for (const TPublicKey& key : keys) {
        if (KeyId(key) != line.KeyId)
            continue;
        if (!VerifyCovered(key, line.Signed, line.Signature))
            return Refuse(TManifestVerdict::mvBadSignature, UntrustedMessage,
                          "the signature by key " + line.KeyId + " does not match the manifest");
        TManifestDecision decision;
        decision.Verdict = TManifestVerdict::mvAccepted;
        decision.KeyId = line.KeyId;
        return decision;
    }
    return Refuse(TManifestVerdict::mvUntrustedKey, UntrustedMessage,
                  "key " + line.KeyId + " is not trusted");
}

} // namespace

TManifestDecision VerifyManifest(std::string_view manifest, const TManifestPolicy& policy) {
    // The default decision has the verdict mvNotChecked, which Accepted() counts as accepted, so a
    // policy without keys lets the manifest through unread.
    if (policy.TrustedKeys.empty())
        return {};
    const TSignatureLine line = ReadSignatureLine(manifest);
    TManifestDecision decision = CheckSignature(line, policy.TrustedKeys);
    if (!decision.Accepted())
        return decision;

    // The names are read from the signed bytes only, by the reader the client uses for the rest.
    TMemIniFile ini("");
    ini.SetText(line.Signed);
    const std::optional<std::string> url = ReadManifestUrl(ini);
    if (!url)
        return Refuse(TManifestVerdict::mvNoUrl, "The manifest does not name the address it is published at.",
                      "[General] ManifestURL is missing");
    // During a move to https a manifest is bound to its URL and that URL's https form, never to another.
    const std::optional<std::string> https = ReadHttpsManifestUrl(ini);
    // Without a URL in the policy, any ManifestURL that is present will do. Otherwise the policy's
    // URL must match ManifestURL or, if the manifest yields one, its https form.
    if (policy.ManifestUrl && !SameManifestUrl(*url, *policy.ManifestUrl) &&
        !(https && SameManifestUrl(*https, *policy.ManifestUrl)))
        return Refuse(TManifestVerdict::mvOtherUrl,
                      "The manifest is published for another address (" + *url + ").",
                      "ManifestURL " + *url + " is not " + *policy.ManifestUrl);
    const std::optional<uint64_t> serial = ReadSerial(ini);
    if (!serial)
        return Refuse(TManifestVerdict::mvNoSerial, "The manifest has no valid serial number.",
                      "[General] Serial is missing or not a decimal number");
    decision.Serial = *serial;
    // Only a lower serial is refused. With 8 as the highest, 7 is a rollback while 8 passes, so
    // the current manifest can be fetched again; with no serial accepted before, any valid one
    // passes.
    if (policy.HighestSerial && *serial < *policy.HighestSerial) {
        const std::string serials = "serial " + std::to_string(*serial) + ", installed serial " +
                                    std::to_string(*policy.HighestSerial);
        return Refuse(TManifestVerdict::mvRollback,
                      "The manifest is older than the one already installed (" + serials + ").",
                      "serial below the highest one accepted before");
    }
    const TExpiry expiry = ReadExpires(ini);
    // A missing Expires means no expiry, but one that is present and unreadable is refused, so a
    // typing error cannot turn into a manifest that lasts forever.
    if (expiry.Present && !expiry.Time)
        return Refuse(TManifestVerdict::mvBadExpiry, "The manifest has an invalid expiry time.",
                      "[General] Expires is not of the form YYYY-MM-DDTHH:MM:SSZ");
    decision.Expires = expiry.Time;
    // The expiry second itself already counts as expired: with Expires equal to Now the manifest
    // is refused.
    if (expiry.Time && *expiry.Time <= policy.Now)
        return Refuse(TManifestVerdict::mvExpired,
                      "The manifest expired on " + FormatUtcTime(*expiry.Time) + ".",
                      "expired on " + FormatUtcTime(*expiry.Time));
    decision.Detail = "signed by key " + decision.KeyId + " for " + *url + ", serial " +
                      std::to_string(decision.Serial) +
                      (expiry.Time ? ", expires " + FormatUtcTime(*expiry.Time) : ", no expiry");
    return decision;
}

} // namespace tavik

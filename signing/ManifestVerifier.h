// Whether a client with built-in keys may use a manifest: a valid signature by one of its keys, the URL it
// came from named as its ManifestURL, a serial not below the highest one it accepted before, and no expiry
// in the past. The decision carries the message the
// user sees when the manifest is refused.
#pragma once

#include "signing/Ed25519.h"
#include "signing/ManifestFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

enum class TManifestVerdict {
    mvAccepted,
    mvNotChecked,   // no keys given: the manifest is used as it is, as by a client built without keys
    mvNotSigned,    // no signature line, or one that is not last
    mvBadSignature, // malformed or doubled signature line, or a signature that does not verify
    mvUntrustedKey, // signed by a key that is not among the trusted ones
    mvNoUrl,        // [General] ManifestURL missing
    mvOtherUrl,     // ManifestURL names another URL than the one the manifest came from
    mvNoSerial,     // [General] Serial missing or not a serial
    mvRollback,     // Serial below the highest one accepted before
    mvBadExpiry,    // [General] Expires present but not a time
    mvExpired,      // Expires lies in the past
};

struct TManifestPolicy {
    std::vector<TPublicKey> TrustedKeys;
    std::optional<uint64_t> HighestSerial; // the highest serial this client accepted before, if any
    TUnixTime Now = 0;
    std::optional<std::string> ManifestUrl; // where the manifest came from; none: ManifestURL only present
};

struct TManifestDecision {
    TManifestVerdict Verdict = TManifestVerdict::mvNotChecked;
    std::string Message; // the error text for a refusal; empty otherwise
    std::string Detail;  // one line for publishers: what exactly failed, or what was accepted
    std::string KeyId;
    uint64_t Serial = 0;
    std::optional<TUnixTime> Expires;

    bool Accepted() const {
        return Verdict == TManifestVerdict::mvAccepted || Verdict == TManifestVerdict::mvNotChecked;
    }
};

// The checks in order: signature, URL, serial, rollback, expiry; the first failure decides. Never throws for
// any bytes of manifest (only Exception when the cryptography library cannot start).
TManifestDecision VerifyManifest(std::string_view manifest, const TManifestPolicy& policy);

} // namespace tavik

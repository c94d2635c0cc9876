#include "signing/ManifestGuard.h"

#include "ini/RegistryIniFile.h"
#include "platform/Files.h"
#include "signing/BackgroundHash.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestFields.h"
#include "signing/ManifestVerifier.h"
#include "signing/SerialRecord.h"
#include "signing/Sha256.h"
#include "signing/TrustErrors.h"

#include <chrono>

namespace tavik {
namespace {

// Where versions before the record kept the serials: beside the dialog's settings ("TfrmUpdater"), under
// the same per-program key. Read for a URL until the record holds it.
const char* const SettingsSerialSection = "ManifestSerials";

std::string ProgramKey() {
    return "Software\\Velquist\\AutoUpdate\\" + ExecutableFileName();
}

// The serial an earlier version accepted for manifestUrl, as it kept it in the settings store. A store that
// cannot be read, or a value that is no serial, may hide a higher serial: refused, not taken as none.
std::optional<uint64_t> SerialFromSettings(const std::string& manifestUrl) {
    TRegistryIniFile settings(ProgramKey());
    const std::string refused = "; updates stay refused until the settings are repaired or deleted.";
    if (!settings.Unusable().empty())
        throw ETrustError("The settings that hold the serial of the last accepted manifest cannot be read (" +
                          settings.Unusable() + ")" + refused);
    const std::string stored = settings.ReadString(SettingsSerialSection, manifestUrl, "");
    if (stored.empty())
        return std::nullopt;
    const std::optional<uint64_t> serial = ParseSerial(stored);
    if (!serial)
        throw ETrustError("The serial of the last accepted manifest in the settings (HKEY_CURRENT_USER\\" +
                          ProgramKey() + "\\" + SettingsSerialSection + ") is damaged" + refused);
    return serial;
}

// The highest serial accepted for url, and whether the record holds it (else it came from the settings).
struct TAccepted {
    std::optional<uint64_t> Serial;
    bool Recorded = false;
};

TAccepted Accepted(const std::string& record, const std::string& url) {
    TSerials serials;
    LoadSerialRecord(record, serials);
    const auto found = serials.find(url);
    if (found != serials.end())
        return {found->second, true};
    return {SerialFromSettings(url), false};
}

TUnixTime Now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps the manifest's bytes (bounded by the manifest size limit of the transfer) and decides at the end.
class TManifestCheck : public TDownloadCheck {
public:
    explicit TManifestCheck(std::string url) : FUrl(std::move(url)) {}

    void Write(const char* data, std::size_t size) override { FBody.append(data, size); }

    void Finish() override {
        const std::string record = SerialRecordPath();
        const TAccepted accepted = Accepted(record, FUrl);
        TManifestPolicy policy;
        policy.TrustedKeys = BuiltInManifestKeys();
        policy.HighestSerial = accepted.Serial;
        policy.ManifestUrl = FUrl;
        policy.Now = Now();
        const TManifestDecision decision = VerifyManifest(FBody, policy);
        if (!decision.Accepted())
            throw ETrustError(decision.Message);
        // A serial taken over from the settings goes into the record too, which decides from then on.
        if (!accepted.Recorded || decision.Serial > *accepted.Serial)
            RaiseRecordedSerial(record, FUrl, decision.Serial);
    }

private:
    std::string FUrl;
    std::string FBody;
};

class TPackageCheck : public TDownloadCheck {
public:
    TPackageCheck(std::string key, uint64_t size, const TSha256Digest& digest)
        : FKey(std::move(key)), FDeclared(size), FExpected(digest) {}

    void Write(const char* data, std::size_t size) override {
        FReceived += size;
        if (FReceived > FDeclared)
            throw ETrustError("The download of " + FKey + " is larger than the manifest says.");
        FHash.Update(data, size);
    }

    void Finish() override {
        if (FReceived != FDeclared)
            throw ETrustError("The download of " + FKey + " is smaller than the manifest says.");
        if (FHash.Final() != FExpected)
            throw ETrustError("The download of " + FKey + " does not match the manifest.");
    }

private:
    std::string FKey;
    uint64_t FDeclared;
    uint64_t FReceived = 0;
    TSha256Digest FExpected;
    TBackgroundHash FHash; // on a second thread: hashing overlaps receiving and writing the part
};

} // namespace

std::unique_ptr<TDownloadCheck> ManifestDownloadCheck(const std::string& manifestUrl) {
    if (BuiltInManifestKeys().empty())
        return nullptr;
    return std::make_unique<TManifestCheck>(manifestUrl);
}

std::unique_ptr<TDownloadCheck> PackageDownloadCheck(TCustomIniFile& manifest, const std::string& group,
                                                     const std::string& key, const std::string& entry) {
    if (BuiltInManifestKeys().empty())
        return nullptr;
    const std::optional<TSha256Digest> digest = ReadFileHash(manifest, group, key);
    if (!digest)
        throw ETrustError("The manifest gives no checksum for " + key + ".");
    const std::optional<uint64_t> size = DeclaredSize(entry);
    if (!size)
        throw ETrustError("The manifest gives no valid size for " + key + ".");
    return std::make_unique<TPackageCheck>(key, *size, *digest);
}

std::optional<uint64_t> AcceptedManifestSerial(const std::string& manifestUrl) {
    return Accepted(SerialRecordPath(), manifestUrl).Serial;
}

void RememberManifestSerial(const std::string& manifestUrl, uint64_t serial) {
    RaiseRecordedSerial(SerialRecordPath(), manifestUrl, serial);
}

} // namespace tavik

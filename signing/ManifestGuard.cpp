#include "signing/ManifestGuard.h"

#include "ini/RegistryIniFile.h"
#include "platform/Files.h"
#include "signing/BuiltInKeys.h"
#include "signing/ManifestFields.h"
#include "signing/ManifestVerifier.h"
#include "signing/Sha256.h"
#include "signing/TrustErrors.h"

#include <chrono>

namespace tavik {
namespace {

// Beside the dialog's own settings ("TfrmUpdater"), under the same per-program key.
const char* const SerialSection = "ManifestSerials";

TRegistryIniFile ProgramSettings() {
    return TRegistryIniFile("Software\\Velquist\\AutoUpdate\\" + ExecutableFileName());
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
        TManifestPolicy policy;
        policy.TrustedKeys = BuiltInManifestKeys();
        policy.HighestSerial = AcceptedManifestSerial(FUrl);
        policy.Now = Now();
        const TManifestDecision decision = VerifyManifest(FBody, policy);
        if (!decision.Accepted())
            throw ETrustError(decision.Message);
        if (!policy.HighestSerial || decision.Serial > *policy.HighestSerial)
            RememberManifestSerial(FUrl, decision.Serial);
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
    TSha256 FHash;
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
    return ParseSerial(ProgramSettings().ReadString(SerialSection, manifestUrl, ""));
}

void RememberManifestSerial(const std::string& manifestUrl, uint64_t serial) {
    ProgramSettings().WriteString(SerialSection, manifestUrl, std::to_string(serial));
}

} // namespace tavik

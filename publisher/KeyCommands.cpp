// keygen, sign and verify.
#include "ini/MemIniFile.h"
#include "platform/SecretFile.h"
#include "publisher/CommandLine.h"
#include "publisher/Publisher.h"
#include "publisher/TextFiles.h"
#include "signing/ManifestFields.h"
#include "signing/ManifestVerifier.h"
#include "signing/SignatureLine.h"

#include <chrono>
#include <filesystem>

namespace tavik::publish {
namespace {

TKeyPair ReadSecretKey(const std::string& path) {
    const std::optional<TKeyPair> key = ParseSecretKeyText(ReadFileBytes(path));
    if (!key)
        throw Exception("\"" + path + "\" is no secret key file of TavikPublish keygen");
    return *key;
}

// "ed25519:..." itself, or a file whose first line is that text.
TPublicKey ReadPublicKey(const std::string& text) {
    if (const std::optional<TPublicKey> key = ParsePublicKeyText(text))
        return *key;
    std::error_code error;
    if (std::filesystem::is_regular_file(text, error)) {
        std::string line = ReadFileBytes(text);
        line = line.substr(0, line.find_first_of("\r\n"));
        if (const std::optional<TPublicKey> key = ParsePublicKeyText(line))
            return *key;
        throw Exception("\"" + text + "\" holds no public key (ed25519:...)");
    }
    throw EUsageError("--key takes a public key (ed25519:...) or a file holding one, not \"" + text + "\"");
}

TUnixTime Now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Prints each group's files as the client would check them; returns how many downloads it would refuse.
int ListFiles(const std::string& text, std::ostream& out) {
    TMemIniFile ini("");
    ini.SetText(text);
    TStrings groups, keys;
    ini.ReadSection("Groups", groups);
    int refused = 0;
    for (const std::string& group : groups) {
        ini.ReadSection("Group " + group, keys);
        out << "Group " << group << ": " << keys.size() << " entries\n";
        for (const std::string& key : keys) {
            const std::string entry = ini.ReadString("Group " + group, key, "");
            const std::optional<TSha256Digest> digest = ReadFileHash(ini, group, key);
            const std::optional<uint64_t> size = DeclaredSize(entry);
            if (entry.empty())
                out << "  " << key << "  withdrawn\n";
            else if (digest && size)
                out << "  " << key << "  " << *size << " bytes  sha256 " << ToHex(*digest) << "\n";
            else {
                out << "  " << key << "  REFUSED: " << (digest ? "no plain decimal size" : "no checksum")
                    << "\n";
                ++refused;
            }
        }
    }
    return refused;
}

} // namespace

int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    const std::string path = TArguments(args, {}, {}).Positional(1, "one SECRET_KEY_FILE")[0];
    std::error_code error;
    if (std::filesystem::exists(path + ".pub", error))
        throw Exception("\"" + path + ".pub\" exists already; keygen never overwrites a key");
    const TKeyPair key = GenerateKeyPair();
    WriteOwnerOnlyFile(path, SecretKeyText(key) + "\n");
    ReplaceFileBytes(path + ".pub", PublicKeyText(key.Public) + "\n");
    out << PublicKeyText(key.Public) << "  # key id " << KeyId(key.Public) << "\n";
    return ExitOk;
}

int RunSign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const TArguments arguments(args, {"--key"}, {});
    const std::string manifest = arguments.Positional(1, "one MANIFEST")[0];
    const std::optional<std::string> keyFile = arguments.Value("--key");
    if (!keyFile)
        throw EUsageError("sign needs --key SECRET_KEY_FILE");
    const TKeyPair key = ReadSecretKey(*keyFile);
    const std::string text = ReadFileBytes(manifest);
    TMemIniFile ini("");
    ini.SetText(text);
    if (!ReadSerial(ini))
        err << "TavikPublish sign: warning: the manifest has no valid Serial; clients with keys refuse it\n";
    ReplaceFileBytes(manifest, SignText(text, key));
    out << "Signed " << manifest << " with key " << KeyId(key.Public) << "\n";
    return ExitOk;
}

int RunVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    const TArguments arguments(args, {"--key", "--serial", "--at"}, {});
    const std::string manifest = arguments.Positional(1, "one MANIFEST")[0];
    TManifestPolicy policy;
    for (const std::string& key : arguments.Values("--key"))
        policy.TrustedKeys.push_back(ReadPublicKey(key));
    if (policy.TrustedKeys.empty())
        throw EUsageError("verify needs at least one --key");
    if (const std::optional<std::string> serial = arguments.Value("--serial")) {
        policy.HighestSerial = ParseSerial(*serial);
        if (!policy.HighestSerial)
            throw EUsageError("--serial takes a decimal number, not \"" + *serial + "\"");
    }
    policy.Now = Now();
    if (const std::optional<std::string> at = arguments.Value("--at")) {
        const std::optional<TUnixTime> time = ParseUtcTime(*at);
        if (!time)
            throw EUsageError("--at takes YYYY-MM-DDTHH:MM:SSZ, not \"" + *at + "\"");
        policy.Now = *time;
    }
    const std::string text = ReadFileBytes(manifest);
    const TManifestDecision decision = VerifyManifest(text, policy);
    if (!decision.Accepted()) {
        out << "Refused: " << decision.Message << " (" << decision.Detail << ")\n";
        return ExitFailed;
    }
    out << "Accepted: " << decision.Detail << "\n";
    const int refused = ListFiles(std::string(ReadSignatureLine(text).Signed), out);
    if (refused > 0)
        out << refused << " download(s) a client would refuse\n";
    return refused > 0 ? ExitFailed : ExitOk;
}

} // namespace tavik::publish

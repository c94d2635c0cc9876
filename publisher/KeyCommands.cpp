// keygen, sign and verify.
#include "ini/MemIniFile.h"
#include "platform/FsPaths.h"
#include "platform/SecretFile.h"
#include "publisher/ChunkCheck.h"
#include "publisher/CommandLine.h"
#include "publisher/LiveCheck.h"
#include "publisher/Publisher.h"
#include "publisher/ReleaseChecks.h"
#include "publisher/SignInput.h"
#include "publisher/TextFiles.h"
#include "publisher/UrlOffers.h"
#include "signing/ManifestFields.h"
#include "signing/ManifestVerifier.h"
#include "signing/SignatureLine.h"

#include <chrono>
#include <filesystem>

namespace tavik::publish {
namespace {

// Checks the file's mode before reading a byte of it, so a key file open to others is refused even
// when its content is a valid key.
TKeyPair ReadSecretKey(const std::string& path) {
    // As ssh does: a key others could read may be theirs already.
    if (const std::string mode = OpenToOthers(path); !mode.empty())
        throw Exception("\"" + path + "\" is open to other users (mode " + mode +
                        "): a secret key must be its owner's alone (chmod 600)");
    const std::optional<TKeyPair> key = ParseSecretKeyText(ReadFileBytes(path));
    if (!key)
        throw Exception("\"" + path + "\" is no secret key file of TavikPublish keygen");
    return *key;
}

// "ed25519:..." itself, or a file whose first line is that text.
TPublicKey ReadPublicKey(const std::string& text) {
    // The key text is tried before the file system, so a text that parses as a key is never looked
    // up as a path.
    if (const std::optional<TPublicKey> key = ParsePublicKeyText(text))
        return *key;
    // With an error code is_regular_file returns false instead of throwing, so text that cannot be
    // a path ends in the usage error below.
    std::error_code error;
    if (std::filesystem::is_regular_file(FsPath(text), error)) {
        std::string line = ReadFileBytes(text);
        // Cuts at CR or LF, so files with either line ending work, the .pub file of keygen among
        // them. Without a line end find_first_of gives npos and the whole content is kept.
        line = line.substr(0, line.find_first_of("\r\n"));
        if (const std::optional<TPublicKey> key = ParsePublicKeyText(line))
            return *key;
        throw Exception("\"" + text + "\" holds no public key (ed25519:...)");
    }
    throw EUsageError("--key takes a public key (ed25519:...) or a file holding one, not \"" + text + "\"");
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
            // An empty entry is how a manifest withdraws a file. It has neither size nor need of a
            // hash, so it is tested first; otherwise each withdrawal would count as refused.
            const std::string entry = ini.ReadString("Group " + group, key, "");
            const std::optional<TSha256Digest> digest = ReadFileHash(ini, group, key);
            const std::optional<uint64_t> size = DeclaredSize(entry);
            if (entry.empty())
                out << "  " << key << "  withdrawn\n";
            else if (digest && size)
                out << "  " << key << "  " << *size << " bytes  sha256 " << ToHex(*digest) << "\n";
            else {
                // When both hash and size are missing, only the checksum is named. The entry
                // counts once either way.
                out << "  " << key << "  REFUSED: " << (digest ? "no plain decimal size" : "no checksum")
                    << "\n";
                ++refused;
            }
        }
    }
    return refused;
}

// What players could not use is refused before it carries a signature; a manifest without a serial or an
// expiry still works for them, so those get a warning.
void CheckBeforeSigning(TCustomIniFile& ini, std::ostream& err) {
    // Problems are collected rather than thrown one by one, so a single run shows all that must be
    // mended before signing.
    std::vector<std::string> problems = BaseUrlProblems(ini);
    const TExpiry expiry = ReadExpires(ini);
    // Present tells a missing Expires from an unreadable one: only the unreadable one stops the
    // signing here, while the missing one gets a warning further down. An expiry equal to the
    // current second counts as passed.
    if (expiry.Present && !expiry.Time)
        problems.push_back("Expires is no time of the form YYYY-MM-DDTHH:MM:SSZ");
    else if (expiry.Time && *expiry.Time <= CurrentTime())
        problems.push_back("Expires " + FormatUtcTime(*expiry.Time) +
                           " has passed: clients with keys would refuse the manifest");
    if (!problems.empty()) {
        // Joins the problems into one message: two problems A and B read "A; B". front() is valid
        // because the list is not empty here.
        std::string message = problems.front();
        for (std::size_t i = 1; i < problems.size(); ++i)
            message += "; " + problems[i];
        throw Exception(message);
    }
    if (!ReadSerial(ini))
        err << "TavikPublish sign: warning: the manifest has no valid Serial; clients with keys refuse it\n";
    if (!expiry.Present)
        err << "TavikPublish sign: warning: no Expires: clients with keys accept this manifest for ever\n";
}

// Prints what in the manifest fails for every player, signed or not; returns how many problems.
int ListProblems(const std::string& text, std::ostream& out) {
    TMemIniFile ini("");
    ini.SetText(text);
    // Three independent checks feed one list, so the returned count covers base URLs, withdrawals
    // and URL conflicts together. RunVerify adds the server's problems to it.
    std::vector<std::string> problems = BaseUrlProblems(ini);
    for (std::string& problem : WithdrawalProblems(ini))
        problems.push_back(std::move(problem));
    for (std::string& problem : UrlConflictProblems(ini))
        problems.push_back(std::move(problem));
    for (const std::string& problem : problems)
        out << "PROBLEM: " << problem << "\n";
    return static_cast<int>(problems.size());
}

// Reports a failed download on out in the same "PROBLEM:" form as the other findings, with the URL
// and the cause, and then throws a short message that ends the command. Redirects are printed to
// out by FetchManifest.
std::string FetchLiveManifest(const std::string& url, std::ostream& out) {
    try {
        return FetchManifest(url, &out);
    } catch (const std::exception& e) {
        out << "PROBLEM: the manifest " << url << ": " << e.what() << "\n";
        throw Exception("the manifest cannot be downloaded");
    }
}

// A signature binds the manifest to where it is published: without the name, clients with keys refuse it.
void RequireManifestUrl(TCustomIniFile& manifest) {
    if (!ReadManifestUrl(manifest))
        throw Exception("the manifest names no ManifestURL (make it with --manifest-url URL); clients with "
                        "keys refuse it");
}

// The copy make --out keeps for good beside the live manifest (releases/SERIAL.ini) is signed with it when
// it holds the same manifest, so that every published copy carries the signature.
void SignKeptCopy(const std::string& manifest, const std::string& text, uint64_t serial,
                  const std::string& signedText, std::ostream& out, std::ostream& err) {
    // The folder is taken relative to the manifest being signed: for "beta/tavikversions.ini" with
    // serial 42 this is "beta/releases/42.ini". It must agree with the layout ReleaseManifestPath
    // gives an upload folder, or the copy is not found and silently stays unsigned.
    const std::filesystem::path kept =
        FsPath(manifest).parent_path() / "releases" / (std::to_string(serial) + ".ini");
    std::error_code error;
    // A missing copy is no error: a manifest made without --out has none beside it.
    if (!std::filesystem::is_regular_file(kept, error))
        return;
    // The kept copy is compared without its signatures, since text has none either. A copy signed
    // earlier therefore still matches and gets the new signature, while one that differs in any
    // other byte is left alone.
    if (WithoutSignatures(ReadFileBytes(Utf8Path(kept))) != text) {
        err << "TavikPublish sign: warning: " << Utf8Path(kept)
            << " holds another manifest of this serial: left as it is\n";
        return;
    }
    // Writes the very bytes of the live manifest, so both copies stay identical.
    ReplaceFileBytes(Utf8Path(kept), signedText);
    out << "Signed " << Utf8Path(kept) << ", the copy kept for good\n";
}

} // namespace

// Makes a key pair and writes two files, FILE for the secret key and FILE.pub for the public one.
// The public key file is looked for before anything is generated or written.
int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string path = TArguments(args, {}, {}).Positional(1, "one SECRET_KEY_FILE")[0];
    std::error_code error;
    if (std::filesystem::exists(FsPath(path + ".pub"), error))
        throw Exception("\"" + path + ".pub\" exists already; keygen never overwrites a key");
    const TKeyPair key = GenerateKeyPair();
    // The secret key goes first: if writing it throws, no public key is left behind whose secret
    // half was never stored.
    WriteOwnerOnlyFile(path, SecretKeyText(key) + "\n");
    ReplaceFileBytes(path + ".pub", PublicKeyText(key.Public) + "\n");
    // The key text alone, so that $(TavikPublish keygen FILE) is the build setting itself.
    out << PublicKeyText(key.Public) << "\n";
    // Goes to err, since a command substitution captures out and must get nothing but the key.
    err << "Key id " << KeyId(key.Public) << "; secret key in " << path << ", public key in " << path
        << ".pub\n";
    return ExitOk;
}

// Reads the key, checks the manifest and only then writes, so that any failure up to SignText
// leaves the manifest file as it was. The checks run on the same text that gets signed.
int RunSign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const TArguments arguments(args, {"--key"}, {});
    const std::string manifest = arguments.Positional(1, "one MANIFEST")[0];
    const std::optional<std::string> keyFile = arguments.Value("--key");
    if (!keyFile)
        throw EUsageError("sign needs --key SECRET_KEY_FILE");
    const TKeyPair key = ReadSecretKey(*keyFile);
    // Old signatures are dropped first, so signing a second time or with another key replaces the
    // signature instead of signing over it.
    const std::string text = WithoutSignatures(ReadFileBytes(manifest));
    TMemIniFile ini("");
    ini.SetText(text);
    // Comes before the other checks, so a manifest without its URL is refused with the advice on
    // how to make it, whatever else is wrong with it.
    RequireManifestUrl(ini);
    CheckBeforeSigning(ini, err);
    const std::string signedText = SignText(text, key);
    ReplaceFileBytes(manifest, signedText);
    out << "Signed " << manifest << " with key " << KeyId(key.Public) << "\n";
    // The kept copy is found by its serial. A manifest without a valid one is still signed, but
    // only in place.
    if (const std::optional<uint64_t> serial = ReadSerial(ini))
        SignKeptCopy(manifest, text, *serial, signedText, out, err);
    return ExitOk;
}

// Judges a manifest as a client would, at a chosen time, serial and URL, and then lists what
// players would stumble over. The manifest comes from a file or, with --url, from the server; in
// that case its download locations and chunks are checked there too.
int RunVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const TArguments arguments(args, {"--key", "--serial", "--at", "--url", "--manifest-url"}, {"--deep"});
    const std::optional<std::string> url = arguments.Value("--url");
    TManifestPolicy policy;
    for (const std::string& key : arguments.Values("--key"))
        policy.TrustedKeys.push_back(ReadPublicKey(key));
    // Without keys there is no signature to check, so a run without them makes sense only against
    // a live server.
    if (policy.TrustedKeys.empty() && !url)
        throw EUsageError("verify needs at least one --key, or --url");
    if (arguments.Flag("--deep") && !url)
        throw EUsageError("--deep checks the files on the server: give --url");
    if (const std::optional<std::string> serial = arguments.Value("--serial")) {
        // The result is stored before it is tested: a text that is no number leaves HighestSerial
        // empty, which would mean no limit at all if the next line did not throw.
        policy.HighestSerial = ParseSerial(*serial);
        if (!policy.HighestSerial)
            throw EUsageError("--serial takes a decimal number, not \"" + *serial + "\"");
    }
    // The current time is the default; --at puts another moment in its place, for instance to see
    // whether the manifest will still be accepted next month.
    policy.Now = CurrentTime();
    if (const std::optional<std::string> at = arguments.Value("--at")) {
        const std::optional<TUnixTime> time = ParseUtcTime(*at);
        if (!time)
            throw EUsageError("--at takes YYYY-MM-DDTHH:MM:SSZ, not \"" + *at + "\"");
        policy.Now = *time;
    }
    // Checked against the URL given, else the one the manifest is fetched from.
    policy.ManifestUrl = arguments.Value("--manifest-url");
    // With a local file and no --manifest-url this stays empty.
    if (!policy.ManifestUrl)
        policy.ManifestUrl = url;
    // Called only for its check: a MANIFEST given together with --url is a usage error, found
    // before anything is downloaded.
    if (url)
        arguments.Positional(0, "no MANIFEST with --url");
    const std::string text =
        url ? FetchLiveManifest(*url, out) : ReadFileBytes(arguments.Positional(1, "one MANIFEST")[0]);
    const TManifestDecision decision = VerifyManifest(text, policy);
    // A refused manifest ends the command here, since a client would not go on to read its
    // entries.
    if (!decision.Accepted()) {
        out << "Refused: " << decision.Message << " (" << decision.Detail << ")\n";
        return ExitFailed;
    }
    out << "Accepted: "
        << (policy.TrustedKeys.empty() ? "no keys given, read as a client without keys" : decision.Detail)
        << "\n";
    // What a client reads: a signed manifest without its signature line, an unsigned one whole.
    const std::string signedText(WithoutSignatureLine(text));
    // Downloads are listed only when keys were given; without them refused stays 0.
    const int refused = policy.TrustedKeys.empty() ? 0 : ListFiles(signedText, out);
    if (refused > 0)
        out << refused << " download(s) a client would refuse\n";
    int problems = ListProblems(signedText, out);
    // The server is asked only about a manifest that came from it, and the findings add to those
    // of the text: 2 problems in the manifest and 3 bad locations give 5, with chunk problems on
    // top.
    if (url) {
        TMemIniFile ini("");
        ini.SetText(signedText);
        problems += CheckLocations(ini, arguments.Flag("--deep"), out, err);
        problems += CheckChunks(ini, arguments.Flag("--deep"), out, err);
    }
    if (problems > 0)
        out << problems << " problem(s) every player would meet\n";
    // An accepted manifest still fails the command when a single download or problem was reported,
    // so a script can rely on the exit code alone.
    return refused > 0 || problems > 0 ? ExitFailed : ExitOk;
}

} // namespace tavik::publish

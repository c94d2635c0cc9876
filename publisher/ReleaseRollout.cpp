/*
 * Makes the rollout values of a new release from the previous one, and changes the percentage in a
 * manifest already made. MakeRollout takes the serial and URL from the previous manifest, lets
 * KeptCopyPath find the file to fall back to, checks that it is signed and has that serial, and
 * describes it by URL, size and hash. SetRolloutPercent works on the text alone and drops the
 * signature lines, so its result has to be signed again.
 */
#include "publisher/ReleaseRollout.h"

#include "ini/MemIniFile.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "publisher/SignInput.h"
#include "publisher/TextFiles.h"
#include "signing/ManifestFields.h"
#include "signing/Rollout.h"
#include "signing/Sha256.h"
#include "signing/SignatureLine.h"

#include <filesystem>
#include <vector>

namespace tavik::publish {
namespace {

// The signed copy kept for good is what clients fetch from the fallback URL: its bytes are what the rollout
// names. Beside the live manifest first (an earlier upload folder), then in what the server holds.
std::string KeptCopyPath(const TMakeOptions& options, uint64_t serial) {
    const std::string name = std::to_string(serial) + ".ini";
    // With --previous out/live.ini and serial 42 the first candidate is out/releases/42.ini; the
    // stores follow in the order they were given.
    std::vector<std::filesystem::path> candidates = {FsPath(options.Previous).parent_path() / "releases" /
                                                     name};
    for (const std::string& store : options.ChunkStores)
        candidates.push_back(FsPath(store) / FsPath(ReleaseManifestPath(serial)));
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // A candidate that is missing or cannot be examined is passed over, not reported.
        if (std::filesystem::is_regular_file(candidate, error))
            return Utf8Path(candidate);
    }
    return options.Previous;
}

// Everything after the last "/" of the manifest's URL is replaced: .../game/live.ini with serial
// 42 becomes .../game/releases/42.ini.
std::string FallbackUrl(const std::string& manifestUrl, uint64_t serial) {
    return manifestUrl.substr(0, manifestUrl.rfind('/') + 1) + "releases/" + std::to_string(serial) + ".ini";
}

// Signed means here that taking the signature line off makes the text shorter; the signature
// itself is not verified.
bool IsSigned(const std::string& text) {
    return WithoutSignatureLine(text).size() != text.size();
}

} // namespace

// options.Rollout must be set: it is read without a test at the end.
TRolloutHead MakeRollout(const TMakeOptions& options, TCustomIniFile& previous, std::ostream* log) {
    const std::optional<uint64_t> serial = ReadSerial(previous);
    const std::optional<std::string> manifestUrl = ReadManifestUrl(previous);
    // Both are needed: the serial names the kept file, and the URL tells where clients will find
    // it.
    if (!serial || !manifestUrl)
        throw Exception("--rollout: the previous manifest names no Serial or no ManifestURL: only a signed "
                        "release can be the fallback");
    const std::string path = KeptCopyPath(options, *serial);
    const std::string bytes = ReadFileBytes(path);
    if (!IsSigned(bytes))
        throw Exception("--rollout: " + path +
                        " is not signed: sign the previous release first (players out "
                        "of the rollout take it, and clients with keys refuse an unsigned one)");
    TMemIniFile kept("");
    // The parsed copy serves only the serial check below; size and hash are taken from the bytes
    // as read.
    kept.SetText(std::string(WithoutSignatureLine(bytes)));
    // Two optionals are compared, so a kept copy without a serial fails here just like one with
    // another number.
    if (ReadSerial(kept) != serial)
        throw Exception("--rollout: " + path + " is not the release " + std::to_string(*serial) +
                        " that --previous names");
    // True when --previous already points at releases/SERIAL.ini. KeptCopyPath may then return
    // options.Previous without a reason to warn.
    const bool keptItself = FsPath(path).filename() == FsPath(std::to_string(*serial) + ".ini") &&
                            FsPath(path).parent_path().filename() == FsPath("releases");
    if (log && path == options.Previous && !keptItself)
        *log << "make: warning: the fallback is " << path << " as it is: it must be the bytes of the signed "
             << "copy kept for good at releases/" << *serial << ".ini (TavikPublish sign wrote both)\n";
    else if (log)
        *log << "make: the fallback is " << path << "\n";
    // Size and hash cover the whole file with its signature line, as that is what a client
    // downloads.
    return {*options.Rollout, FallbackUrl(*manifestUrl, *serial), bytes.size(), ToHex(Sha256(bytes))};
}

// Line by line, so that everything else keeps its bytes.
std::string SetRolloutPercent(const std::string& text, uint32_t hundredths, std::string& was) {
    const std::string body = WithoutSignatures(text);
    const std::string key = std::string(RolloutPercentName) + "=";
    std::string result, section;
    bool set = false;
    for (std::size_t start = 0; start < body.size();) {
        // The end is one past the line feed, or the end of the text when the last line has none.
        // For "a\nb" the lines are 0 to 2 and 2 to 3. The loop runs only while start is below the
        // size, so size() - 1 cannot wrap.
        const std::size_t end = std::min(body.find('\n', start), body.size() - 1) + 1;
        std::string line = body.substr(start, end - start);
        // The line without its line end. For a blank line the search gives npos, and npos + 1 is
        // 0, which leaves an empty text.
        const std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
        if (bare.size() > 1 && bare.front() == '[' && bare.back() == ']')
            section = bare.substr(1, bare.size() - 2);
        else if (!set && section == RolloutSectionName && bare.rfind(key, 0) == 0) {
            // Only the first such key in the rollout section is changed; a key of the same name in
            // another section keeps its value.
            was = bare.substr(key.size());
            // The part of the line behind bare is its own line end, so "\r\n" or "\n" stays as it
            // was.
            line = key + FormatPercent(hundredths) + line.substr(bare.size());
            set = true;
        }
        result += line;
        start = end;
    }
    // Without this, a manifest made without a rollout would come back unchanged but for its
    // signature and look like a success.
    if (!set)
        throw Exception("the manifest has no rollout ([" + std::string(RolloutSectionName) + "] " + key +
                        "): make the release with --rollout");
    return result;
}

} // namespace tavik::publish

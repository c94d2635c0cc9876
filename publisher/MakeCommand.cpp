// make: the command line of MakeManifest.
#include "publisher/CommandLine.h"
#include "publisher/MakeManifest.h"
#include "publisher/ManifestNames.h"
#include "publisher/Publisher.h"
#include "publisher/ReleaseChecks.h"
#include "publisher/TextFiles.h"
#include "signing/ManifestFields.h"

#include <algorithm>

namespace tavik::publish {
namespace {

// A key as the options may give it ("/" or "\" between parts), folded as the client compares it.
std::string VersionKey(std::string key) {
    // "data/a.pak" and "Data\A.pak" both become "DATA\A.PAK".
    std::replace(key.begin(), key.end(), '/', '\\');
    return FoldCase(key);
}

// Turns the parsed arguments into TMakeOptions. Only the form of the values is judged here;
// MakeManifest checks the options again before it uses them.
TMakeOptions ReadOptions(const TArguments& arguments) {
    TMakeOptions options;
    options.Tree = arguments.Positional(1, "one TREE")[0];
    for (const std::string& group : arguments.Values("--group")) {
        // Splits at the first "=", so "Core=data\core" gives the group Core and the folder
        // "data/core", and a later "=" stays part of the folder.
        auto [name, folder] = SplitAssignment(group, "--group");
        std::replace(folder.begin(), folder.end(), '\\', '/');
        options.Groups.push_back({name, folder});
    }
    for (const std::string& name : arguments.Values("--select"))
        options.Selected.insert(name);
    options.BaseUrl = arguments.Value("--base-url").value_or("");
    for (const std::string& url : arguments.Values("--group-base-url"))
        options.GroupBaseUrls.insert(SplitAssignment(url, "--group-base-url"));
    options.PatchCommand = arguments.Value("--patch-command").value_or("");
    options.Gzip = arguments.Flag("--gzip");
    options.Previous = arguments.Value("--previous").value_or("");
    options.NotesDir = arguments.Value("--notes").value_or("");
    for (const std::string& version : arguments.Values("--version")) {
        const auto [key, value] = SplitAssignment(version, "--version");
        // A key given twice keeps its last value, also when the two spellings differ in letter
        // case or slashes.
        options.Versions[VersionKey(key)] = value;
    }
    // Stays optional, so an option that was not given remains distinct from one given with an
    // empty value.
    options.DefaultVersion = arguments.Value("--default-version");
    if (const std::optional<std::string> serial = arguments.Value("--serial")) {
        options.Serial = ParseSerial(*serial);
        if (!options.Serial)
            throw EUsageError("--serial takes a decimal number of at most 19 digits, not \"" + *serial +
                              "\"");
    }
    options.Expires = arguments.Value("--expires");
    options.Now = CurrentTime();
    options.Out = arguments.Value("--out").value_or("");
    options.Excludes = arguments.Values("--exclude");
    options.ManifestUrl = arguments.Value("--manifest-url").value_or("");
    options.HttpsManifestUrl = arguments.Value("--https-manifest-url").value_or("");
    // Tested before either flag is applied; otherwise the later assignment would quietly win. With
    // neither flag Chunking keeps its default.
    if (arguments.Flag("--no-chunks") && arguments.Flag("--chunks-only"))
        throw EUsageError("--no-chunks and --chunks-only exclude each other");
    if (arguments.Flag("--no-chunks"))
        options.Chunking = TChunking::Off;
    if (arguments.Flag("--chunks-only"))
        options.Chunking = TChunking::Only;
    options.ChunkStores = arguments.Values("--chunk-store");
    if (const std::optional<std::string> size = arguments.Value("--chunk-size")) {
        // ParseSerial serves as a plain decimal parser here. The upper bound, 1u << 20 or 1048576,
        // also guarantees that the cast to 32 bits below loses nothing.
        const std::optional<uint64_t> bytes = ParseSerial(*size);
        if (!bytes || *bytes > (1u << 20))
            throw EUsageError("--chunk-size takes a power of two from 1024 to 1048576, not \"" + *size +
                              "\"");
        options.ChunkAverage = static_cast<uint32_t>(*bytes);
    }
    return options;
}

} // namespace

// Progress goes to err, or nowhere with --quiet, so that out carries the manifest alone and can be
// redirected.
int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const TArguments arguments(args,
                               {"--output", "--group", "--select", "--base-url", "--group-base-url",
                                "--patch-command", "--previous", "--notes", "--version", "--default-version",
                                "--serial", "--expires", "--out", "--exclude", "--manifest-url",
                                "--https-manifest-url", "--chunk-store", "--chunk-size"},
                               {"--gzip", "--quiet", "--no-chunks", "--chunks-only"});
    const TMakeOptions options = ReadOptions(arguments);
    const std::string manifest = MakeManifest(options, arguments.Flag("--quiet") ? nullptr : &err);
    // An --output file is written even when --out is given as well. With --out alone nothing is
    // printed, as the manifest already lies in the upload folder; with neither it goes to out.
    if (const std::optional<std::string> output = arguments.Value("--output"))
        ReplaceFileBytes(*output, manifest);
    else if (options.Out.empty())
        out << manifest;
    return ExitOk;
}

} // namespace tavik::publish

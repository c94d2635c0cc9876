/*
 * Refuses a set of options before any work is done on it, by throwing an Exception on the first
 * problem found. CheckMakeOptions tests the URLs and the patch command, then the versions, then
 * the manifest URLs, and last the options that depend on one another or must parse. The problem
 * functions return a text that is empty when all is well, and Check turns any other text into the
 * exception. Nothing is changed or returned, so coming back normally is the whole result.
 */
#include "publisher/MakeOptions.h"

#include "delta/ChunkManifest.h"
#include "delta/Cutter.h"
#include "platform/Errors.h"
#include "publisher/ManifestNames.h"
#include "publisher/ReleaseChecks.h"
#include "signing/ManifestFields.h"

namespace tavik::publish {
namespace {

void Check(const std::string& problem) {
    if (!problem.empty())
        throw Exception(problem);
}

// The client compares it with the URL it fetched, so it must be one the client can fetch. A manifest URL
// makes the release a signed one, which may use https throughout.
void CheckManifestUrls(const TMakeOptions& options) {
    if (!options.ManifestUrl.empty()) {
        Check(ValueProblem(options.ManifestUrl, "The manifest URL"));
        Check(ManifestUrlProblem(options.ManifestUrl, true));
    }
    // Without an https form there is nothing left to compare. With one, the plain URL must be
    // present before the two can be matched.
    if (options.HttpsManifestUrl.empty())
        return;
    Check(ValueProblem(options.HttpsManifestUrl, "The https manifest URL"));
    if (options.ManifestUrl.empty())
        throw Exception("--https-manifest-url needs --manifest-url: it names that URL's https form");
    if (!IsHttpsFormOf(options.HttpsManifestUrl, options.ManifestUrl))
        throw Exception("--https-manifest-url " + options.HttpsManifestUrl + " is not the https form of " +
                        options.ManifestUrl + " (the same host and path, port 443 for 80)");
}

void CheckVersions(const TMakeOptions& options) {
    // ValueProblem serves only as a yes or no here, so its label is empty and the message names
    // the key instead. An empty version passes, while "1;2" is refused for its semicolon.
    for (const auto& [key, version] : options.Versions)
        if (version.find(';') != std::string::npos || !ValueProblem(version, "").empty())
            throw Exception("The version of " + key + " cannot be \"" + version + "\"");
    if (options.DefaultVersion && (options.DefaultVersion->find(';') != std::string::npos ||
                                   !ValueProblem(*options.DefaultVersion, "").empty()))
        throw Exception("The default version cannot be \"" + *options.DefaultVersion + "\"");
}

} // namespace

void CheckMakeOptions(const TMakeOptions& options) {
    // Judged by the option alone, since the previous manifest is not read here.
    const bool signedRelease = !options.ManifestUrl.empty();
    Check(ValueProblem(options.BaseUrl, "The base URL"));
    if (!options.BaseUrl.empty())
        Check(BaseUrlProblem(options.BaseUrl, "--base-url", signedRelease));
    for (const auto& [group, url] : options.GroupBaseUrls)
        Check(BaseUrlProblem(url, "--group-base-url " + group, signedRelease));
    Check(ValueProblem(options.PatchCommand, "The patch command"));
    for (const auto& [group, url] : options.GroupBaseUrls)
        Check(ValueProblem(url, "The base URL of group " + group));
    CheckVersions(options);
    CheckManifestUrls(options);
    // A tool that reads a release tree never writes into it.
    if (options.Gzip && options.Out.empty())
        throw Exception("--gzip needs --out: the copies are written into the upload folder, never into the "
                        "release tree");
    if (options.Chunking == TChunking::Only && options.Out.empty())
        throw Exception("--chunks-only needs --out: chunks are written into the upload folder");
    // The cutter judges its own parameters, and the upper bound of 1 << 20 (1048576) is added
    // here. The default of 32768 lies well inside it.
    if (const std::string problem = delta::CutterParamsProblem(delta::CutterParamsFor(options.ChunkAverage));
        !problem.empty() || options.ChunkAverage > (1u << 20))
        throw Exception("--chunk-size: a power of two from 1024 to 1048576");
    if (options.Expires && !ParseUtcTime(*options.Expires))
        throw Exception("The expiry time must read YYYY-MM-DDTHH:MM:SSZ (UTC): " + *options.Expires);
}

} // namespace tavik::publish

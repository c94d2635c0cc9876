/*
 * Looks for mistakes in a manifest and its URLs that would break a release for players. The checks
 * of a single URL return a text that is empty when the URL will do; the checks of a manifest
 * gather such texts into a list that is empty when nothing was found, and leave it to the caller
 * what to do about them. A manifest that names a ManifestURL counts as a signed release, and that
 * widens the base URLs allowed from http to https as well.
 */
#include "publisher/ReleaseChecks.h"

#include "net/HttpUrl.h"
#include "publisher/ManifestEntries.h"
#include "publisher/Withdrawals.h"
#include "signing/ManifestFields.h"
#include "signing/Rollout.h"
#include "signing/Sha256.h"
#include "updater/UpdateUtils.h"

#include <chrono>

namespace tavik::publish {

TUnixTime CurrentTime() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

constexpr const char* Https = "https://";

// The host and port as the client reads them.
bool HasHostAndPort(const std::string& url) {
    // SplitWebUrl reports a URL it cannot split by throwing. Its result is dropped, as the answer
    // lies in whether it returns at all.
    try {
        SplitWebUrl(url);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string KeylessHttpsProblem(const std::string& url, const std::string& what) {
    return what + " \"" + url +
           "\" is an https:// URL, but this manifest names no ManifestURL, so it is no "
           "signed release: programs built without keys read it, and they speak plain http only";
}

} // namespace

std::string BaseUrlProblem(const std::string& url, const std::string& what, bool signedRelease) {
    const std::string problem = what +
                                (signedRelease ? " must be an absolute http:// or https:// URL"
                                               : " must be an absolute http:// URL") +
                                " ending in \"/\", not \"" + url + "\"";
    // Tested before the general rule, so that https in an unsigned release gets the text that
    // explains why and not the one about the URL's form.
    if (url.rfind(Https, 0) == 0 && !signedRelease)
        return KeylessHttpsProblem(url, what);
    // rfind with position 0 is a prefix test. An empty url fails both prefixes, so back(), which
    // must not be called on an empty string, is not reached.
    if ((url.rfind("http://", 0) != 0 && url.rfind(Https, 0) != 0) || url.back() != '/')
        return problem;
    if (!HasHostAndPort(url))
        return problem;
    return url.find_first_of("?#") == std::string::npos ? std::string() : problem;
}

std::string ManifestUrlProblem(const std::string& url, bool signedRelease) {
    if (url.rfind(Https, 0) == 0 && !signedRelease)
        return KeylessHttpsProblem(url, "The manifest URL");
    const bool scheme = url.rfind("http://", 0) == 0 || url.rfind(Https, 0) == 0;
    if (!scheme || !HasHostAndPort(url))
        return std::string("The manifest URL must be an ") +
               (signedRelease ? "http:// or https://" : "http://") + " URL the client fetches: " + url;
    return {};
}

bool IsSignedRelease(TCustomIniFile& manifest) {
    return ReadManifestUrl(manifest).has_value();
}

std::vector<std::string> BaseUrlProblems(TCustomIniFile& manifest) {
    std::vector<std::string> problems;
    const bool signedRelease = IsSignedRelease(manifest);
    const std::string base = manifest.ReadString("General", "BaseURL", "");
    if (!base.empty())
        if (std::string problem = BaseUrlProblem(base, "BaseURL", signedRelease); !problem.empty())
            problems.push_back(problem);
    TStrings groups, keys;
    manifest.ReadSection("Groups", groups);
    for (const std::string& group : groups) {
        const std::string own = manifest.ReadString("General", group + "_BaseURL", "");
        if (!own.empty())
            if (std::string problem = BaseUrlProblem(own, group + "_BaseURL", signedRelease);
                !problem.empty())
                problems.push_back(problem);
        // A base URL of either kind serves relative locations, so the entries need a look just
        // when both are empty.
        if (!own.empty() || !base.empty())
            continue;
        manifest.ReadSection("Group " + group, keys);
        for (const std::string& key : keys) {
            const std::string entry = manifest.ReadString("Group " + group, key, "");
            const std::string location = entry.empty() ? "" : EntryLocation(entry);
            const bool absolute = location.find("http://") != std::string::npos ||
                                  (signedRelease && location.find(Https) != std::string::npos);
            // Withdrawn entries are empty and have no location to judge. The first relative
            // location is enough to report the group, hence the break.
            if (!entry.empty() && !absolute) {
                problems.push_back("Group \"" + group + "\" has relative locations (" + key +
                                   ") but neither BaseURL nor " + group + "_BaseURL");
                break;
            }
        }
    }
    return problems;
}

std::vector<std::string> DeliveryProblems(TCustomIniFile& manifest) {
    std::vector<std::string> problems;
    TStrings names;
    manifest.ReadSection(MirrorsSectionName, names);
    // Mirrors are held to the rules of a signed release without asking IsSignedRelease, since only
    // programs with keys read them.
    for (const std::string& name : names)
        if (std::string problem =
                BaseUrlProblem(manifest.ReadString(MirrorsSectionName, name, ""), "Mirror " + name, true);
            !problem.empty())
            problems.push_back(problem);
    manifest.ReadSection(RolloutSectionName, names);
    // A missing or empty section means there is no rollout to check. Once it holds one name, the
    // fallback URL is required: a missing value reads as "", which ManifestUrlProblem refuses.
    if (names.empty())
        return problems;
    auto value = [&](const char* name) { return manifest.ReadString(RolloutSectionName, name, ""); };
    if (!ParsePercent(value(RolloutPercentName)))
        problems.push_back("The rollout's Percent is no percentage from 0 to 100: \"" +
                           value(RolloutPercentName) + "\"");
    if (!ManifestUrlProblem(value(FallbackUrlName), true).empty())
        problems.push_back("The rollout's FallbackURL is no http:// or https:// URL: \"" +
                           value(FallbackUrlName) + "\"");
    if (!ParseSerial(value(FallbackSizeName)) || !DigestFromHex(value(FallbackSha256Name)))
        problems.push_back("The rollout's FallbackSize or FallbackSHA256 cannot be read");
    return problems;
}

std::vector<std::string> WithdrawalProblems(TCustomIniFile& manifest) {
    // Offers are gathered from the entire manifest first, since a file withdrawn in one group may
    // be offered in another that comes later.
    const TOfferedFiles offered = OfferedFiles(manifest);
    std::vector<std::string> problems;
    ForEachEntry(manifest, [&](const std::string& group, const std::string& key, const std::string& entry) {
        if (entry.empty() && !key.empty())
            if (const std::string conflict = offered.Conflict(key); !conflict.empty())
                problems.push_back("Group \"" + group + "\" withdraws " + key + ", but " + conflict +
                                   ": players would delete what they just downloaded");
    });
    return problems;
}

} // namespace tavik::publish

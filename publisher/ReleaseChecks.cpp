#include "publisher/ReleaseChecks.h"

#include "net/HttpUrl.h"
#include "publisher/ManifestEntries.h"
#include "publisher/Withdrawals.h"
#include "updater/UpdateUtils.h"

#include <chrono>

namespace tavik::publish {

TUnixTime CurrentTime() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string BaseUrlProblem(const std::string& url, const std::string& what) {
    const std::string problem =
        what + " must be an absolute http:// URL ending in \"/\", not \"" + url + "\"";
    if (url.rfind("http://", 0) != 0 || url.back() != '/')
        return problem;
    try {
        SplitHttpUrl(url); // the client's own reading: a host, a port that is one
    } catch (const std::exception&) {
        return problem;
    }
    return url.find_first_of("?#") == std::string::npos ? std::string() : problem;
}

std::vector<std::string> BaseUrlProblems(TCustomIniFile& manifest) {
    std::vector<std::string> problems;
    const std::string base = manifest.ReadString("General", "BaseURL", "");
    if (!base.empty())
        if (std::string problem = BaseUrlProblem(base, "BaseURL"); !problem.empty())
            problems.push_back(problem);
    TStrings groups, keys;
    manifest.ReadSection("Groups", groups);
    for (const std::string& group : groups) {
        const std::string own = manifest.ReadString("General", group + "_BaseURL", "");
        if (!own.empty())
            if (std::string problem = BaseUrlProblem(own, group + "_BaseURL"); !problem.empty())
                problems.push_back(problem);
        if (!own.empty() || !base.empty())
            continue;
        manifest.ReadSection("Group " + group, keys);
        for (const std::string& key : keys) {
            const std::string entry = manifest.ReadString("Group " + group, key, "");
            if (!entry.empty() && EntryLocation(entry).find("http://") == std::string::npos) {
                problems.push_back("Group \"" + group + "\" has relative locations (" + key +
                                   ") but neither BaseURL nor " + group + "_BaseURL");
                break;
            }
        }
    }
    return problems;
}

std::vector<std::string> WithdrawalProblems(TCustomIniFile& manifest) {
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

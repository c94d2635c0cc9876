#include "publisher/ReleaseHead.h"

#include "platform/Errors.h"
#include "signing/ManifestFields.h"

#include <algorithm>

namespace tavik::publish {
namespace {

constexpr uint64_t MaxSerial = 9999999999999999999u; // 19 digits, the most a client reads

} // namespace

// Above the previous manifest's, which clients with keys have accepted; without one, the time of the
// release, so serials still rise from release to release.
uint64_t ReleaseSerial(const TMakeOptions& options, TCustomIniFile* previous, std::ostream* log) {
    const std::optional<uint64_t> last = previous ? ReadSerial(*previous) : std::nullopt;
    if (options.Serial) {
        if (last && *options.Serial <= *last)
            throw Exception("--serial " + std::to_string(*options.Serial) +
                            " is not above the previous manifest's serial " + std::to_string(*last) +
                            ": clients with keys would refuse it");
        return *options.Serial;
    }
    if (last) {
        if (*last >= MaxSerial)
            throw Exception("--previous: the serial " + std::to_string(*last) +
                            " has no successor of at most 19 digits");
        return *last + 1;
    }
    std::string digits = FormatUtcTime(options.Now);
    std::erase_if(digits, [](char c) { return c < '0' || c > '9'; });
    if (log)
        *log << "make: serial " << digits << ", the time now (UTC); give --previous or --serial\n";
    return std::stoull(digits);
}

// The release goes where the one it follows went, unless told otherwise.
std::string ReleaseManifestUrl(const TMakeOptions& options, TCustomIniFile* previous) {
    if (!options.ManifestUrl.empty() || !previous)
        return options.ManifestUrl;
    return ReadManifestUrl(*previous).value_or("");
}

void WarnExpiry(const TMakeOptions& options, std::ostream* log) {
    if (!log)
        return;
    if (!options.Expires)
        *log << "make: warning: no --expires: clients with keys accept this manifest for ever, also a "
                "stale copy of it\n";
    else if (ParseUtcTime(*options.Expires).value_or(0) <= options.Now)
        *log << "make: warning: --expires " << *options.Expires
             << " has passed: clients with keys refuse this manifest\n";
}

} // namespace tavik::publish

/*
 * Finds URLs that a manifest offers with differing contents. UrlConflictProblems walks the
 * entries, resolves each location to a URL and passes it with size and hash to one TUrlOffers,
 * whose map lasts for the whole walk and so compares across groups. Add answers with an empty
 * string or a sentence that names both offers, and these sentences are gathered in the order of
 * the walk.
 */
#include "publisher/UrlOffers.h"

#include "publisher/ManifestEntries.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <algorithm>

namespace tavik::publish {
namespace {

std::string Described(const std::string& group, const std::string& key, uint64_t size,
                      const std::optional<TSha256Digest>& digest) {
    return key + " (group \"" + group + "\", " + std::to_string(size) + " bytes" +
           (digest ? ", sha256 " + ToHex(*digest) : std::string()) + ")";
}

} // namespace

std::string TUrlOffers::Add(const std::string& group, const std::string& key, const std::string& url,
                            uint64_t size, const std::optional<TSha256Digest>& digest) {
    const auto [at, added] = FByUrl.emplace(url, TOffered{group, key, size, digest});
    // emplace leaves an existing record alone, so a later offer is compared with the first one
    // recorded for its URL.
    const TOffered& first = at->second;
    // Without a hash on one side only the sizes can tell.
    if (added || (first.Size == size && (!first.Digest || !digest || *first.Digest == *digest)))
        return {};
    return url + " is offered as " + Described(first.Group, first.Key, first.Size, first.Digest) +
           " and as " + Described(group, key, size, digest) + ": the server holds one file there";
}

std::vector<std::string> UrlConflictProblems(TCustomIniFile& manifest) {
    TUrlOffers offers;
    std::vector<std::string> problems;
    ForEachEntry(manifest, [&](const std::string& group, const std::string& key, const std::string& entry) {
        if (entry.empty() || !IsPackageKey(key))
            return;
        // The declared size wins over EntrySize, whose negative results become 0 before the cast:
        // -1 would otherwise turn into 18446744073709551615.
        const std::optional<uint64_t> size = DeclaredSize(entry);
        const std::string problem =
            offers.Add(group, key, ResolveManifestURL(manifest, group, EntryLocation(entry)),
                       size ? *size : static_cast<uint64_t>(std::max<int64_t>(0, EntrySize(entry))),
                       ReadFileHash(manifest, group, key));
        if (!problem.empty())
            problems.push_back(problem);
    });
    return problems;
}

} // namespace tavik::publish

#include "publisher/Withdrawals.h"

#include "publisher/ManifestEntries.h"
#include "publisher/ManifestNames.h"
#include "updater/UpdateUtils.h"

namespace tavik::publish {

void TOfferedFiles::Add(const std::string& group, const std::string& key, const std::string& location) {
    const std::string where = " in group \"" + group + "\"";
    FFiles.emplace(FoldCase(key), "it is offered" + where);
    if (location.size() >= 3 && location.compare(location.size() - 3, 3, ".gz") == 0)
        FFiles.emplace(FoldCase(key + ".gz"), "it is the compressed copy of " + key + where);
}

std::string TOfferedFiles::Conflict(const std::string& key) const {
    // Folded: on the players' file systems that ignore letter case the two names are one file.
    const auto found = FFiles.find(FoldCase(key));
    return found == FFiles.end() ? std::string() : found->second;
}

TOfferedFiles OfferedFiles(TCustomIniFile& manifest) {
    TOfferedFiles offered;
    ForEachEntry(manifest, [&](const std::string& group, const std::string& key, const std::string& entry) {
        if (!entry.empty())
            offered.Add(group, key, EntryLocation(entry));
    });
    return offered;
}

} // namespace tavik::publish

/*
 * Walks a manifest on two levels, the names under "Groups" and then the keys of each "Group
 * <name>" section, and hands each key to the callback with its value.
 */
#include "publisher/ManifestEntries.h"

namespace tavik::publish {

void ForEachEntry(TCustomIniFile& manifest,
                  const std::function<void(const std::string& group, const std::string& key,
                                           const std::string& entry)>& visit) {
    TStrings groups, keys;
    manifest.ReadSection("Groups", groups);
    for (const std::string& group : groups) {
        manifest.ReadSection("Group " + group, keys);
        for (const std::string& key : keys)
            visit(group, key, manifest.ReadString("Group " + group, key, ""));
    }
}

} // namespace tavik::publish

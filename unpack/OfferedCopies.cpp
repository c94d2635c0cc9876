/*
 * Collects the package keys whose manifest entries point to a compressed copy, walking the groups
 * in manifest order and skipping those not selected. The result is a vector, which keeps that
 * order, with a map beside it that finds a key again when a later group repeats it.
 */
#include "unpack/OfferedCopies.h"

#include "updater/UpdateUtils.h"

#include <map>

namespace tavik::unpack {
namespace {

bool EndsWithGz(const std::string& text) {
    // The length test comes first because size() - 3 would wrap for a shorter text and make
    // compare throw.
    return text.size() >= 3 && text.compare(text.size() - 3, 3, ".gz") == 0;
}

} // namespace

std::vector<TOfferedCopy> OfferedCopies(TMemIniFile& manifest, TMemIniFile* installed) {
    std::vector<TOfferedCopy> copies;
    std::map<std::string, std::size_t> index;
    TStrings groups;
    manifest.ReadSection("Groups", groups);
    for (const std::string& group : groups) {
        // The updater fetches only what the player's groups offer: a group not selected says nothing of
        // the copy that lies here.
        const bool byDefault = manifest.ReadBool("Groups", group, false);
        if (!(installed ? installed->ReadBool("Groups", group, byDefault) : byDefault))
            continue;
        std::vector<TMemIniFile::TNamedValue> entries;
        manifest.ReadSectionNamedValues("Group " + group, entries);
        for (const auto& [name, value] : entries) {
            const std::string key(name);
            if (!IsPackageKey(key) || !EndsWithGz(EntryLocation(std::string(value))))
                continue;
            // emplace leaves an existing key alone and returns its position. If two groups offer
            // the same key first, the first stores index 0 and adds the copy; the second gets 0
            // back and only adds its content.
            const auto [at, added] = index.emplace(key, copies.size());
            if (added)
                copies.push_back({key, {}});
            if (const std::optional<TPlainContent> plain = ReadPlainContent(manifest, group, key))
                copies[at->second].Contents.push_back(*plain);
        }
    }
    return copies;
}

} // namespace tavik::unpack

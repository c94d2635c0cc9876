/*
 * Lays out a finished manifest as text from data that is already worked out. WriteManifest writes
 * the general settings, the list of groups and then the sections of each group, all through one
 * TManifestText that closes a section when the next begins. The order of lines follows the order
 * of the vectors passed in, so the caller's sorting decides the bytes. Names and values are
 * written as they come, without escaping, and must have been checked before.
 */
#include "publisher/ManifestWriter.h"

#include "delta/ChunkManifest.h"
#include "publisher/ManifestNames.h"
#include "publisher/ManifestText.h"
#include "signing/ManifestFields.h"

#include <algorithm>

namespace tavik::publish {
namespace {

// With no selection the name must be exactly "(default)", while chosen names match whatever the
// case of their ASCII letters.
bool IsSelected(const TMakeOptions& options, const std::string& group) {
    if (options.Selected.empty())
        return group == "(default)";
    for (const std::string& name : options.Selected)
        if (FoldCase(name) == FoldCase(group))
            return true;
    return false;
}

void WriteGeneral(TManifestText& text, const TMakeOptions& options, const TManifestHead& head,
                  const std::vector<TReleaseGroup>& groups) {
    text.Section("General");
    if (!options.BaseUrl.empty())
        text.Line("BaseURL=" + options.BaseUrl);
    // Walking the groups rather than the map keeps their order and writes no line for a URL whose
    // group is not in the release. The lookup is by exact name.
    for (const TReleaseGroup& group : groups)
        if (const auto url = options.GroupBaseUrls.find(group.Source.Name);
            url != options.GroupBaseUrls.end())
            text.Line(group.Source.Name + "_BaseURL=" + url->second);
    if (!options.PatchCommand.empty())
        text.Line("PatchCommand=" + options.PatchCommand);
    text.Line("Serial=" + std::to_string(head.Serial));
    if (options.Expires)
        text.Line("Expires=" + *options.Expires);
    // Taken from head because the option may be empty while the previous manifest's URL still
    // applies.
    if (!head.ManifestUrl.empty())
        text.Line("ManifestURL=" + head.ManifestUrl);
    if (!options.HttpsManifestUrl.empty())
        text.Line(std::string(HttpsManifestUrlName) + "=" + options.HttpsManifestUrl);
}

// A section of the lines that pick(entry) gives, written only when some entry gives one.
template <typename TPick>
void WriteOptionalSection(TManifestText& text, const std::string& name, const std::vector<TEntry>& entries,
                          TPick pick) {
    // Looking ahead avoids a header with no lines below it. pick runs twice for an entry that has
    // a value, so it must give the same answer both times.
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const TEntry& entry) { return !pick(entry).empty(); }))
        return;
    text.Section(name);
    for (const TEntry& entry : entries)
        if (const std::string value = pick(entry); !value.empty())
            text.Line(entry.Key + "=" + value);
}

void WriteGroup(TManifestText& text, const TGroupResult& result) {
    text.Section("Group " + result.Name);
    for (const TEntry& entry : result.Entries)
        text.Line(entry.Key + "=" + entry.Value);
    // Unlike the optional sections below, this header is written even when no entry has a hash.
    text.Section(HashSectionName(result.Name));
    for (const TEntry& entry : result.Entries)
        if (!entry.Hash.empty())
            text.Line(entry.Key + "=" + entry.Hash);
    // What a copy unpacks to, so the patch command can check its result; only where there are copies.
    WriteOptionalSection(text, ContentsSectionName(result.Name), result.Entries, [](const TEntry& entry) {
        return entry.Compressed ? entry.Contents : std::string();
    });
    // Where players with keys find each large file's chunks; no client without keys reads it.
    WriteOptionalSection(text, delta::ChunksSectionName(result.Name), result.Entries,
                         [](const TEntry& entry) { return entry.Chunks; });
    // Each file with notes gets its own section, named by group and key. The lines go in
    // unchanged, so they must already carry their closing "=".
    for (const TEntry& entry : result.Entries) {
        if (entry.Notes.empty())
            continue;
        text.Section("Update " + result.Name + " " + entry.Key);
        for (const std::string& line : entry.Notes)
            text.Line(line);
    }
}

} // namespace

std::string WriteManifest(const TMakeOptions& options, const TManifestHead& head,
                          const std::vector<TReleaseGroup>& groups,
                          const std::vector<TGroupResult>& results) {
    TManifestText text;
    WriteGeneral(text, options, head, groups);
    text.Section("Groups");
    for (const TReleaseGroup& group : groups)
        text.Line(group.Source.Name + "=" + (IsSelected(options, group.Source.Name) ? "1" : "0"));
    for (const TGroupResult& result : results)
        WriteGroup(text, result);
    return text.Text();
}

} // namespace tavik::publish

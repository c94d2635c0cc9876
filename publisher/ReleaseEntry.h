// What make writes for one file of a group: its lines in the manifest's sections.
#pragma once

#include <string>
#include <vector>

namespace tavik::publish {

// One line of a group section: a file of the tree, or a withdrawn file of the previous manifest.
struct TEntry {
    std::string Key;
    std::string Value;    // "size;version;location", empty when withdrawn
    std::string Hash;     // hex, empty when withdrawn
    std::string Contents; // "size;hash" of the plain file when the location is its gzip copy
    std::vector<std::string> Notes;
    bool Compressed = false;
    std::string Chunks; // the chunk index's reference, for a file cut into chunks
};

// Whether a location names a gzip copy, as the client tells it.
inline bool EndsWithGz(const std::string& text) {
    return text.size() >= 3 && text.compare(text.size() - 3, 3, ".gz") == 0;
}

struct TGroupResult {
    std::string Name;
    std::vector<TEntry> Entries;
};

} // namespace tavik::publish

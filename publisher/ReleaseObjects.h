// The objects of a document root laid out as make --out writes it: what a release's manifest names there,
// and which files are objects at all (whole files and copies in a folder named by their SHA-256, chunks
// and chunk indexes). Everything else (manifests, a web site, files published by path) is never an object.
#pragma once

#include "ini/IniFile.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tavik::publish {

// The document paths ("/" between parts, below the root) of every object manifest names: its entries'
// locations, its chunk indexes and the chunks they list, read from root. Throws Exception naming the
// index and manifestName when an index is missing from root or damaged: its chunks cannot be told.
std::set<std::string> NamedObjects(TCustomIniFile& manifest, const std::string& manifestName,
                                   const std::string& root);

struct TRootObject {
    std::string Path; // below the root, "/" between parts
    uint64_t Size = 0;
};
// Every object below root, sorted by path.
std::vector<TRootObject> ObjectsOfRoot(const std::string& root);

} // namespace tavik::publish

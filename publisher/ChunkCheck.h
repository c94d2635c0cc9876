// verify --url for releases cut into chunks: every chunk index the manifest names, and every chunk those
// indexes name, checked on the server where players with keys will fetch them.
#pragma once

#include "ini/IniFile.h"

#include <ostream>

namespace tavik::publish {

// Each index is fetched whole and must have the manifest's size and SHA-256 and parse. Each chunk it
// names (once per store) is asked for with a ranged GET of its first byte: the server must have it, at
// the index's stored size; with deep, the whole chunk is fetched and must expand to bytes of its size and
// SHA-256. Each problem goes to out as CheckLocations writes them; progress to err. Returns the number of
// problems.
int CheckChunks(TCustomIniFile& manifest, bool deep, std::ostream& out, std::ostream& err);

} // namespace tavik::publish

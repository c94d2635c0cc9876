// Which withdrawals a manifest may carry: the client deletes a withdrawn key's file after the downloads of
// its group, so a withdrawal of a file the same manifest offers (or of the compressed copy K.gz that an
// offer of K saves) would delete what was just fetched, in every run.
#pragma once

#include "ini/IniFile.h"
#include "publisher/ReleaseEntry.h"

#include <cstddef>
#include <map>
#include <ostream>
#include <string>

namespace tavik::publish {

class TOfferedFiles {
public:
    // key, offered in group at location (a compressed copy when it ends in ".gz").
    void Add(const std::string& group, const std::string& key, const std::string& location);
    // Why withdrawing key would delete a file this manifest offers; empty when it would not.
    std::string Conflict(const std::string& key) const;

private:
    std::map<std::string, std::string> FFiles; // the file's name, folded -> what offers it
};

// Every offer of the manifest's groups, in the client's reading.
TOfferedFiles OfferedFiles(TCustomIniFile& manifest);

// Adds to result the files of previous's section of the same group that are gone, as withdrawals. A copy
// the client saved (K.gz, for a location that ended in ".gz") is withdrawn too once K is no longer offered
// compressed, so a patch command that unpacks every copy it finds cannot bring back an old file. Nothing
// offered names, nor the copy an offer saves, is ever withdrawn. Returns how many were added; a key that
// names no file of the package is left out with a warning to log (nullptr: none).
std::size_t AddWithdrawn(TCustomIniFile& previous, const TOfferedFiles& offered, TGroupResult& result,
                         std::ostream* log);

} // namespace tavik::publish

// Which withdrawals a manifest may carry: the client deletes a withdrawn key's file after the downloads of
// its group, so a withdrawal of a file the same manifest offers (or of the compressed copy K.gz that an
// offer of K saves) would delete what was just fetched, in every run.
#pragma once

#include "ini/IniFile.h"

#include <map>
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

} // namespace tavik::publish

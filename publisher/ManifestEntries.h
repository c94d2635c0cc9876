// A walk over a manifest's entries as the client reads them.
#pragma once

#include "ini/IniFile.h"

#include <functional>
#include <string>

namespace tavik::publish {

// Calls visit for every name of every group's section, groups in the order "Groups" lists them, with the
// value of its last line (empty for a withdrawal).
void ForEachEntry(TCustomIniFile& manifest,
                  const std::function<void(const std::string& group, const std::string& key,
                                           const std::string& entry)>& visit);

} // namespace tavik::publish

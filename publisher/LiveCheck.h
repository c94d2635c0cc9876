// verify --url: the release as players will meet it on the server, checked with the client's own HTTP
// client before it is announced.
#pragma once

#include "ini/IniFile.h"

#include <ostream>
#include <string>

namespace tavik::publish {

// GETs the manifest at url as the client does (its size limit included, its redirects followed; chain, when
// given, gets the line "Redirected: url -> ... -> final" if there were any). Throws the client's errors.
std::string FetchManifest(const std::string& url, std::ostream* chain = nullptr);

// Checks every download location of manifest on the server: there, and exactly the size the manifest
// declares; with deep, also its SHA-256 where the manifest carries one (the whole body is read). No body
// is read beyond that size, whatever the server sends. Each problem goes to out with the key, group and
// URL; progress to err. Returns the number of problems.
int CheckLocations(TCustomIniFile& manifest, bool deep, std::ostream& out, std::ostream& err);

} // namespace tavik::publish

// Checks that catch a release players could not use, shared by make, sign and verify.
#pragma once

#include "ini/IniFile.h"
#include "signing/ManifestFields.h"

#include <string>
#include <vector>

namespace tavik::publish {

// The time now, in seconds since 1970 (UTC).
TUnixTime CurrentTime();

// Why url cannot be a base URL (empty when it can): the client joins a relative location to it as it
// stands and speaks plain HTTP only, so it must be an absolute "http://" URL with a host, ending in "/".
// what names the option or manifest name to blame.
std::string BaseUrlProblem(const std::string& url, const std::string& what);

// Each problem of the manifest's base URLs: a BaseURL or G_BaseURL that is no base URL, and a group with
// relative locations but no base URL at all.
std::vector<std::string> BaseUrlProblems(TCustomIniFile& manifest);

// Each withdrawal that would delete a file the same manifest offers.
std::vector<std::string> WithdrawalProblems(TCustomIniFile& manifest);

} // namespace tavik::publish

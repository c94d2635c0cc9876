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
// stands, so it must be an absolute URL with a host, ending in "/". A keyless client speaks plain http
// only; "https://" is for a signed release (signedRelease), whose players' programs are built with keys.
// what names the option or manifest name to blame.
std::string BaseUrlProblem(const std::string& url, const std::string& what, bool signedRelease = false);

// Why url cannot be where the manifest is published (empty when it can), by the same rules.
std::string ManifestUrlProblem(const std::string& url, bool signedRelease);

// A manifest that names its ManifestURL is made to be signed: only programs with keys act on that.
bool IsSignedRelease(TCustomIniFile& manifest);

// Each problem of the manifest's base URLs: a BaseURL or G_BaseURL that is no base URL, and a group with
// relative locations but no base URL at all.
std::vector<std::string> BaseUrlProblems(TCustomIniFile& manifest);

// Each withdrawal that would delete a file the same manifest offers.
// Why the sections only programs with keys read would fail them: a mirror that is no base URL, a rollout
// whose percentage, fallback URL, size or SHA-256 cannot be read.
std::vector<std::string> DeliveryProblems(TCustomIniFile& manifest);

std::vector<std::string> WithdrawalProblems(TCustomIniFile& manifest);

} // namespace tavik::publish

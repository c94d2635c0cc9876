// Which compressed copies a manifest offers: what TavikUnpack may turn into package files.
#pragma once

#include "ini/MemIniFile.h"
#include "signing/ManifestFields.h"

#include <string>
#include <vector>

namespace tavik::unpack {

struct TOfferedCopy {
    std::string Key;                     // as the manifest gives it; the copy is Key + ".gz"
    std::vector<TPlainContent> Contents; // what the copy may unpack to, per group that says; empty: unknown
};

// Every key of every selected group the [Groups] section names whose entry's location ends in ".gz"
// (case-sensitive, as the updater decides what it saves as a copy), in that order; keys that name no
// package file are left out. A key several selected groups offer comes once, with what each of them says
// it unpacks to. A group is selected as the updater decides: by installed's [Groups] line (FILES.LST),
// else by the manifest's; installed may be nullptr (no FILES.LST).
std::vector<TOfferedCopy> OfferedCopies(TMemIniFile& manifest, TMemIniFile* installed);

} // namespace tavik::unpack

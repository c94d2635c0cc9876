// make's versions: a file's version resource, else the previous manifest's version of its unchanged bytes,
// else --version or --default-version; and what make says about them.
#pragma once

#include "ini/IniFile.h"
#include "publisher/MakeManifest.h"
#include "publisher/Offer.h"

#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace tavik::publish {

class TVersionKeeper {
public:
    // previous: the manifest this release follows, or nullptr; log: nullptr for none.
    TVersionKeeper(const TMakeOptions& options, TCustomIniFile* previous, std::ostream* log)
        : FOptions(options), FPrevious(previous), FLog(log) {}

    // The version of file in group, offered as offer; warns of changed bytes under a kept version. Throws
    // Exception when the options give the file none.
    std::string VersionOf(const std::string& group, const TReleaseFile& file, const TOffer& offer);
    // Warns of versions given for no file.
    void WarnUnused() const;
    // How many versions were raised and kept (with a previous manifest).
    void ReportCounts() const;

private:
    std::optional<bool> SameAsPrevious(const std::string& group, const std::string& key,
                                       const std::string& old, const TOffer& offer) const;
    std::optional<std::string> UnchangedVersion(const std::string& group, const std::string& key,
                                                const TOffer& offer);
    std::string Counted(const std::string& group, const std::string& key, const std::string& version);
    void WarnSameVersion(const std::string& group, const std::string& key, const std::string& version,
                         const TOffer& offer) const;

    const TMakeOptions& FOptions;
    TCustomIniFile* FPrevious;
    std::ostream* FLog;
    std::set<std::string> FUsedVersions;
    std::size_t FRaised = 0;
    std::size_t FKept = 0;
    std::size_t FUnhashed = 0; // files of the previous manifest without a SHA-256 there
    std::string FFirstUnhashed;
};

} // namespace tavik::publish

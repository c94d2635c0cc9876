/*
 * Checks mirrors by rewriting the manifest so that its base URLs point at the mirror, then running
 * the ordinary location and chunk checks on the result. Each mirror gets a freshly parsed copy, so
 * one mirror's URLs never leak into the next check, and the problem counts are added up.
 */
#include "publisher/MirrorCheck.h"

#include "ini/MemIniFile.h"
#include "publisher/ChunkCheck.h"
#include "publisher/LiveCheck.h"
#include "signing/Rollout.h"

namespace tavik::publish {
namespace {

// The manifest as it reads with base below mirror: BaseURL, and every group's base URL inside its folder.
void MoveBase(TMemIniFile& manifest, const std::string& base, const std::string& mirror) {
    manifest.WriteString("General", "BaseURL", mirror);
    TStrings groups;
    manifest.ReadSection("Groups", groups);
    for (const std::string& group : groups) {
        const std::string own = manifest.ReadString("General", group + "_BaseURL", "");
        // A prefix test: with base "B/" and mirror "M/", "B/extra/" becomes "M/extra/". A group
        // published elsewhere keeps its URL.
        if (own.rfind(base, 0) == 0)
            manifest.WriteString("General", group + "_BaseURL", mirror + own.substr(base.size()));
    }
}

} // namespace

int CheckMirrors(const std::string& manifestText, bool deep, std::ostream& out, std::ostream& err) {
    TMemIniFile manifest("");
    manifest.SetText(manifestText);
    const std::string base = manifest.ReadString("General", "BaseURL", "");
    TStrings names;
    manifest.ReadSection(MirrorsSectionName, names);
    int problems = 0;
    for (const std::string& name : names) {
        const std::string mirror = manifest.ReadString(MirrorsSectionName, name, "");
        // An empty base would be a prefix of every group URL in MoveBase, so there is nothing
        // meaningful to move.
        if (mirror.empty() || base.empty())
            continue;
        out << "Mirror " << mirror << ":\n";
        err << "verify: mirror " << mirror << "\n";
        TMemIniFile moved("");
        moved.SetText(manifestText);
        MoveBase(moved, base, mirror);
        const int found = CheckLocations(moved, deep, out, err) + CheckChunks(moved, deep, out, err);
        if (found > 0)
            out << "Mirror " << mirror << ": " << found << " problem(s)\n";
        problems += found;
    }
    return problems;
}

} // namespace tavik::publish

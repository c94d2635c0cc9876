/*
 * Works out which files of a previous manifest a new group has to withdraw. OfferedFiles first
 * collects the offers of the whole manifest, then AddWithdrawn runs the old section's keys through
 * a TWithdrawer, which appends to the group's result those that neither clash with an offer nor
 * stand there already. Names are compared with their case folded throughout.
 */
#include "publisher/Withdrawals.h"

#include "publisher/ManifestEntries.h"
#include "publisher/ManifestNames.h"
#include "updater/UpdateUtils.h"

#include <set>

namespace tavik::publish {
namespace {

// A key of an old manifest that names a file inside the package directory.
bool IsWithdrawable(const std::string& key) {
    if (!NameProblem(key, "key").empty())
        return false;
    // Looks at the key part by part, with either slash as separator: "a/../b" fails at its second
    // part, while "a..b" is one harmless-looking name and passes. For the last part end is npos,
    // and substr then stops at the end of the key.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key.find_first_of("\\/", start);
        if (key.substr(start, end - start) == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

class TWithdrawer {
public:
    TWithdrawer(const TOfferedFiles& offered, TGroupResult& result, std::ostream* log)
        : FOffered(offered), FEntries(result.Entries), FLog(log) {
        // Keys the group already carries count as seen, so none of them gets a second entry.
        for (const TEntry& entry : FEntries)
            FKeys.insert(FoldCase(entry.Key));
    }

    void Withdraw(const std::string& key) {
        // The insert stands last because it also marks the key as seen. It comes before the name
        // check, so a key that is left out is warned of once, even if it turns up again.
        if (key.empty() || !FOffered.Conflict(key).empty() || !FKeys.insert(FoldCase(key)).second)
            return;
        if (!IsWithdrawable(key)) {
            if (FLog)
                *FLog << "make: warning: the previous key \"" << key << "\" is left out\n";
            return;
        }
        // A withdrawal is an entry with nothing but its key filled in.
        FEntries.push_back({key, "", "", "", {}, false, ""});
        ++FCount;
    }
    std::size_t Count() const { return FCount; }

private:
    const TOfferedFiles& FOffered;
    std::vector<TEntry>& FEntries;
    std::ostream* FLog;
    std::set<std::string> FKeys;
    std::size_t FCount = 0;
};

} // namespace

void TOfferedFiles::Add(const std::string& group, const std::string& key, const std::string& location) {
    const std::string where = " in group \"" + group + "\"";
    FFiles.emplace(FoldCase(key), "it is offered" + where);
    // The size test keeps size() - 3 from wrapping round on a shorter location.
    if (location.size() >= 3 && location.compare(location.size() - 3, 3, ".gz") == 0)
        FFiles.emplace(FoldCase(key + ".gz"), "it is the compressed copy of " + key + where);
}

std::string TOfferedFiles::Conflict(const std::string& key) const {
    // Folded: on the players' file systems that ignore letter case the two names are one file.
    const auto found = FFiles.find(FoldCase(key));
    return found == FFiles.end() ? std::string() : found->second;
}

TOfferedFiles OfferedFiles(TCustomIniFile& manifest) {
    TOfferedFiles offered;
    ForEachEntry(manifest, [&](const std::string& group, const std::string& key, const std::string& entry) {
        // An empty entry is a withdrawal and offers nothing.
        if (!entry.empty())
            offered.Add(group, key, EntryLocation(entry));
    });
    return offered;
}

std::size_t AddWithdrawn(TCustomIniFile& previous, const TOfferedFiles& offered, TGroupResult& result,
                         std::ostream* log) {
    TWithdrawer withdrawer(offered, result, log);
    TStrings keys;
    const std::string section = "Group " + result.Name;
    previous.ReadSection(section, keys);
    for (const std::string& key : keys) {
        // The key is passed on whatever its old entry says; only the copy's name depends on the
        // location.
        withdrawer.Withdraw(key);
        if (EndsWithGz(EntryLocation(previous.ReadString(section, key, ""))))
            withdrawer.Withdraw(key + ".gz");
    }
    return withdrawer.Count();
}

} // namespace tavik::publish

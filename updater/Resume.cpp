// Kept parts and leftovers: which kept part belongs to an entry of the signed mode, and the sweep of what
// cut transfers left beside the package's files.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "net/ResumableDownload.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"
#include "platform/PartNames.h"
#include "platform/TextCase.h"
#include "signing/BuiltInKeys.h"
#include "signing/HashRecord.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <filesystem>
#include <unordered_map>

namespace tavik {
namespace {

// ".<file name>.<16 hex digits>.tavikpart", and its validator with "-info" added: hidden, never a ".gz"
// copy, never a "<name>.part-<digits>" temporary.
const std::string_view PartEnding = ".tavikpart";
const std::string_view InfoEnding = "-info";
constexpr std::size_t TagLength = 16;
// Room for the file's own name in a part's name, so that the whole stays within one directory entry.
constexpr std::size_t NameRoom = 200;

// Where the parts of earlier versions lived: the user's state folder.
const char* const OldPartEnding = ".part";

bool IsHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool IsKeptPartName(std::string_view name) {
    if (name.ends_with(InfoEnding))
        name.remove_suffix(InfoEnding.size());
    if (name.size() < 1 + 1 + TagLength + PartEnding.size() || name.front() != '.' ||
        !name.ends_with(PartEnding))
        return false;
    name.remove_suffix(PartEnding.size());
    return name[name.size() - TagLength - 1] == '.' && IsHex(name.substr(name.size() - TagLength));
}

// The name a temporary "<name>.part-<digits>" belongs to; empty when entry is none.
std::string_view LeftoverBase(std::string_view entry) {
    const std::size_t infix = entry.rfind(PartInfix);
    if (infix == std::string_view::npos || infix == 0)
        return {};
    return IsPartNameOf(entry, entry.substr(0, infix)) ? entry.substr(0, infix) : std::string_view();
}

// ".<name>.tavikchunks" for a name here: a build from chunks of one of the manifest's files.
bool IsChunkBuildOf(std::string_view name, const std::unordered_set<std::string>& here) {
    const std::string_view ending = TfrmUpdater::ChunkPartEnding;
    return name.size() > 1 + ending.size() && name.front() == '.' && name.ends_with(ending) &&
           here.contains(std::string(name.substr(1, name.size() - 1 - ending.size())));
}

// A name cut to at most room bytes, never inside a UTF-8 sequence.
std::string CutName(const std::string& name, std::size_t room) {
    if (name.size() <= room)
        return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// A temporary's base that is the start of a longer name here: the file system's limit cut it.
bool IsCutNameOf(std::string_view base, const std::unordered_set<std::string>& names) {
    if (base.size() < NameRoom)
        return false;
    for (const std::string& name : names)
        if (name.size() > base.size() && name.starts_with(base))
            return true;
    return false;
}

void AddKeysOf(TMemIniFile& manifest, std::vector<std::string>& keys) {
    TStrings sections;
    manifest.ReadSections(sections);
    for (const std::string& section : sections) {
        if (section.size() < 6 || !SameTextNoCase(std::string_view(section).substr(0, 6), "Group "))
            continue;
        manifest.ForEachNamedValue(section, [&](std::string_view name, std::string_view) {
            if (IsPackageKey(std::string(name)))
                keys.emplace_back(name);
        });
    }
}

} // namespace

const std::string& TfrmUpdater::StatePrefix() {
    if (!FStatePrefix)
        FStatePrefix = THashRecord::StatePrefixFor(ExecutableDirectory());
    return *FStatePrefix;
}

std::string TfrmUpdater::PartFileName(const std::string& Group, const std::string& Key,
                                      const std::string& Entry) {
    if (BuiltInManifestKeys().empty())
        return {};
    const std::optional<TSha256Digest> digest = ReadFileHash(*FManifest, Group, Key);
    const std::optional<uint64_t> size = DeclaredSize(Entry);
    if (!digest || !size)
        return {};
    const std::string location = EntryLocation(Entry);
    const std::string target = IsCompressedLocation(location) ? Key + ".gz" : Key;
    const std::string identity =
        ResolveFileURL(Group, location) + "\n" + std::to_string(*size) + "\n" + ToHex(*digest);
    const std::string partKey = ExtractFilePath(target) + "." + CutName(ExtractFileName(target), NameRoom) +
                                "." + ToHex(Sha256(identity)).substr(0, TagLength) + std::string(PartEnding);
    // A manifest that offers a file under the part's own name keeps that name for the file.
    for (const std::string& group : *FGroups)
        if (FManifest->ValueExists("Group " + group, partKey) ||
            FManifest->ValueExists("Group " + group, partKey + std::string(InfoEnding)))
            return {};
    return ExecutableDirectory() + partKey;
}

void TfrmUpdater::RememberPreviousManifest() {
    FPreviousManifest.clear();
    try {
        if (FileExists(ManifestFileName()))
            FPreviousManifest = ReadWholeFile(ManifestFileName());
    } catch (const std::exception&) {
        // An unreadable old manifest only leaves its leftovers for a later sweep.
    }
}

void TfrmUpdater::SweepLeftovers(const std::unordered_set<std::string>& Keep) {
    const bool signedMode = !BuiltInManifestKeys().empty();
    std::vector<std::string> keys;
    AddKeysOf(*FManifest, keys);
    // The previous manifest's keys count only where it differs (usually it is the same).
    std::string previous = std::move(FPreviousManifest);
    FPreviousManifest.clear();
    try {
        if (!previous.empty() && previous != ReadWholeFile(ManifestFileName())) {
            TMemIniFile old("");
            old.SetText(previous);
            AddKeysOf(old, keys);
        }
    } catch (const std::exception&) {
        // Without the new manifest's bytes, the old keys wait for the next sweep.
    }
    // One listing per directory: the names there whose temporaries go.
    const std::string root = ExecutableDirectory();
    std::unordered_map<std::string, std::unordered_set<std::string>> names;
    for (const std::string& key : keys) {
        auto& here = names[NativePath(root + ExtractFilePath(key))];
        const std::string name = NativePath(ExtractFileName(key));
        here.insert(name);
        here.insert(name + ".gz");
    }
    std::unordered_set<std::string> keep;
    for (const std::string& part : Keep)
        keep.insert(NativePath(part));
    for (const auto& [directory, here] : names) {
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(FsPath(directory), error)) {
            const std::string name = Utf8Path(item.path().filename());
            const std::string path = directory + name;
            const std::string_view base = LeftoverBase(name);
            if (!base.empty() && (here.contains(std::string(base)) || IsCutNameOf(base, here)))
                std::filesystem::remove(item.path(), error);
            else if (signedMode && IsKeptPartName(name) &&
                     !keep.contains(
                         name.ends_with(InfoEnding) ? path.substr(0, path.size() - InfoEnding.size()) : path))
                std::filesystem::remove(item.path(), error);
            else if (signedMode && IsChunkBuildOf(name, here) && !here.contains(name) && !keep.contains(path))
                std::filesystem::remove(item.path(), error); // its file is current, or has no chunks now
        }
    }
    if (signedMode)
        DropOldStateParts();
}

void TfrmUpdater::DropOldStateParts() {
    const std::string& prefix = StatePrefix();
    if (prefix.empty())
        return;
    const std::filesystem::path directory = FsPath(prefix).parent_path();
    const std::string start = Utf8Path(FsPath(prefix).filename()) + "-";
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = Utf8Path(item.path().filename());
        if (name.starts_with(start) && (name.ends_with(OldPartEnding) || name.ends_with(".part.info")))
            std::filesystem::remove(item.path(), error);
    }
}

} // namespace tavik

// The signed mode's resumed downloads: which kept part belongs to an entry, and when parts go.
#include "updater/AutoUpdater.h"

#include "ini/MemIniFile.h"
#include "net/ResumableDownload.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"
#include "signing/BuiltInKeys.h"
#include "signing/HashRecord.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <filesystem>

namespace tavik {
namespace {

const char* const PartEnding = ".part";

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
    const std::string& prefix = StatePrefix();
    if (!digest || !size || prefix.empty())
        return {};
    const std::string identity =
        ResolveFileURL(Group, EntryLocation(Entry)) + "\n" + std::to_string(*size) + "\n" + ToHex(*digest);
    return prefix + "-" + ToHex(Sha256(identity)).substr(0, 32) + PartEnding;
}

void TfrmUpdater::DropPartsExcept(const std::unordered_set<std::string>& Keep) {
    const std::string& prefix = StatePrefix();
    if (prefix.empty())
        return;
    const std::filesystem::path directory = FsPath(prefix).parent_path();
    const std::string start = Utf8Path(FsPath(prefix).filename()) + "-";
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = Utf8Path(item.path().filename());
        if (!name.starts_with(start) || !name.ends_with(PartEnding))
            continue;
        const std::string part = Utf8Path(item.path());
        if (!Keep.contains(part))
            DropDownloadPart(part);
    }
}

} // namespace tavik

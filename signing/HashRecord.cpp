#include "signing/HashRecord.h"

#include "platform/Files.h"
#include "platform/UserData.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace tavik {
namespace {

// Line by line: the digest, size, last-write time, change time, volume and file number, then the key to the
// line's end. The last line holds the SHA-256 of everything before it, so a record cut short or changed
// reads as none. A record of the first form has no change time: its entries load, and count as changed.
const std::string_view Heading = "TavikPatch hash record 2\n";
const std::string_view FirstHeading = "TavikPatch hash record 1\n";
// Never a file's change time.
constexpr int64_t UnknownChangeTime = INT64_MIN;
const std::string_view Trailer = "end ";

template <typename T> bool TakeNumber(std::string_view& line, T& value) {
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ')
        return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
    return true;
}

} // namespace

THashRecord::THashRecord(std::string fileName) : FFileName(std::move(fileName)) {
    try {
        Load();
    } catch (...) {
        FEntries.clear(); // unreadable: read again what is needed
    }
}

void THashRecord::Load() {
    if (FFileName.empty() || !FileExists(FFileName))
        return;
    const std::string text = ReadWholeFile(FFileName);
    const std::size_t trailer = text.rfind(Trailer);
    const bool first = text.starts_with(FirstHeading);
    if (!(first || text.starts_with(Heading)) || trailer == std::string::npos || text.back() != '\n' ||
        (trailer > 0 && text[trailer - 1] != '\n'))
        return;
    const std::string_view body(text.data(), trailer);
    const auto check = DigestFromHex(std::string_view(text).substr(trailer + Trailer.size(), 64));
    if (text.size() != trailer + Trailer.size() + 65 || !check || *check != Sha256(body))
        return;
    std::string_view rest = body.substr(Heading.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto digest = DigestFromHex(line.substr(0, 64));
        if (!digest || line.size() < 66 || line[64] != ' ')
            continue;
        line.remove_prefix(65);
        TEntry entry;
        entry.Digest = *digest;
        entry.Stamp.ChangeTime = UnknownChangeTime;
        if (TakeNumber(line, entry.Stamp.Size) && TakeNumber(line, entry.Stamp.WriteTime) &&
            (first || TakeNumber(line, entry.Stamp.ChangeTime)) && TakeNumber(line, entry.Stamp.Volume) &&
            TakeNumber(line, entry.Stamp.Index) && !line.empty())
            FEntries.insert_or_assign(std::string(line), entry);
    }
}

std::optional<TSha256Digest> THashRecord::Find(const std::string& key, const TFileStamp& stamp,
                                               bool freshOnly) {
    const auto found = FEntries.find(key);
    if (found == FEntries.end() || found->second.Stamp != stamp || (freshOnly && !found->second.Fresh))
        return std::nullopt;
    found->second.Used = true;
    return found->second.Digest;
}

void THashRecord::Put(const std::string& key, const TFileStamp& stamp, const TSha256Digest& digest) {
    if (key.empty() || key.find('\n') != std::string::npos)
        return;
    TEntry& entry = FEntries[key];
    entry.Stamp = stamp;
    entry.Digest = digest;
    entry.Used = entry.Fresh = true;
    FChanged = true;
}

void THashRecord::Save() {
    FChanged |= std::erase_if(FEntries, [](const auto& entry) { return !entry.second.Used; }) > 0;
    // An unchanged record is not even written out as text: a warm scan of a large package ends here.
    if (!FChanged || FFileName.empty())
        return;
    std::string text(Heading);
    text.reserve(Heading.size() + FEntries.size() * 128);
    for (const auto& [key, entry] : FEntries) {
        text += ToHex(entry.Digest);
        text += ' ' + std::to_string(entry.Stamp.Size) + ' ' + std::to_string(entry.Stamp.WriteTime) + ' ' +
                std::to_string(entry.Stamp.ChangeTime) + ' ' + std::to_string(entry.Stamp.Volume) + ' ' +
                std::to_string(entry.Stamp.Index);
        text += ' ';
        text += key;
        text += '\n';
    }
    const std::string check = ToHex(Sha256(text));
    text += Trailer;
    text += check;
    text += '\n';
    try {
        WriteWholeFileAtomically(FFileName, text);
        FChanged = false;
    } catch (...) {
        // Only time is lost: the next start reads the files again.
    }
}

std::string THashRecord::FileNameFor(const std::string& packageDirectory) {
    const std::string prefix = StatePrefixFor(packageDirectory);
    return prefix.empty() ? prefix : prefix + ".hashes";
}

std::string THashRecord::StatePrefixFor(const std::string& packageDirectory) {
    const std::string directory = UserStateDirectory();
    if (directory.empty() || !FolderRefusal(directory).empty())
        return {};
    return directory + ToHex(Sha256(NativePath(packageDirectory))).substr(0, 16);
}

} // namespace tavik

namespace tavik {

std::string THashRecord::StateFolderNote() {
    const std::string directory = UserStateDirectory();
    const std::string why = directory.empty() ? std::string() : FolderRefusal(directory);
    if (why.empty())
        return {};
    return "The state folder \"" + directory + "\" is not used (" + why +
           "): file hashes are not recorded, every file is read at each scan.";
}

} // namespace tavik

/*
 * Converts the serials between a map and the record's text, and keeps that text in a file.
 * ParseSerialRecord and FormatSerialRecord work on text alone; LoadSerialRecord adds the folder
 * check, the reading and the error texts, and RaiseRecordedSerial builds on all of them to read,
 * raise, write and read back. A file that is absent counts as an empty record, but any other
 * failure throws, because treating it as empty would forget the serials and let an older manifest
 * through. No copy stays in memory between calls, so the file is the only state that processes
 * share.
 */
#include "signing/SerialRecord.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/FsPaths.h"
#include "platform/UserData.h"
#include "signing/ManifestFields.h"
#include "signing/Sha256.h"
#include "signing/TrustErrors.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavik {
namespace {

const char* const Header = "TavikPatch manifest serials";
const std::string_view DigestPrefix = "sha256 ";
const char* const Refusal = "updates stay refused until it is restored or deleted.";

std::string DamagedMessage(const std::string& path, std::size_t line) {
    return "The record of accepted manifests \"" + path + "\" is damaged (line " + std::to_string(line) +
           "); " + Refusal;
}

// The system's reason alone, without the "Cannot open file" text around it.
std::string UnreadableMessage(const std::string& path, const EFOpenError& error) {
    std::string reason = error.what();
    const std::string prefix = "Cannot open file \"" + path + "\". ";
    // Strips the prefix only when the text really starts with it; any other wording is shown
    // whole.
    if (reason.rfind(prefix, 0) == 0)
        reason = reason.substr(prefix.size());
    return "The record of accepted manifests \"" + path + "\" cannot be read (" + reason + "); " + Refusal;
}

// Nothing at all at the path, not even a broken link: the record was never written.
bool NothingThere(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the link and not its target, so a dangling link counts as something
    // there. If the query itself fails, the type is not not_found either, and the caller refuses.
    const auto status = std::filesystem::symlink_status(NativePath(path), error);
    return status.type() == std::filesystem::file_type::not_found;
}

// One "serial URL" line into serials; false when it is none or names a URL twice.
bool ParseEntry(std::string_view line, TSerials& serials) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 1 == line.size())
        return false;
    const std::optional<uint64_t> serial = ParseSerial(line.substr(0, blank));
    // emplace does not overwrite, and its second is false for a URL already in the map, which
    // makes a repeated URL damage instead of letting one line win.
    return serial && serials.emplace(std::string(line.substr(blank + 1)), *serial).second;
}

} // namespace

std::optional<TSerials> ParseSerialRecord(std::string_view text, std::size_t& badLine) {
    TSerials serials;
    std::size_t start = 0;
    // badLine doubles as the line counter, so each failing return leaves it at the line in
    // question. The loop ends only by a return: every line needs its line feed, and the digest
    // line must come last.
    for (badLine = 1;; ++badLine) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return std::nullopt; // cut short: the digest line is missing
        const std::string_view line = text.substr(start, end - start);
        if (badLine == 1) {
            if (line != Header)
                return std::nullopt;
        } else if (line.substr(0, DigestPrefix.size()) == DigestPrefix) {
            const std::optional<TSha256Digest> digest = DigestFromHex(line.substr(DigestPrefix.size()));
            // The digest covers everything before its own line, including the line feed of the
            // last entry, which is just what FormatSerialRecord hashes.
            if (!digest || *digest != Sha256(text.substr(0, start)))
                return std::nullopt;
            if (end + 1 != text.size()) {
                ++badLine; // something after the digest line
                return std::nullopt;
            }
            return serials;
        } else if (!ParseEntry(line, serials)) {
            return std::nullopt;
        }
        start = end + 1;
    }
}

std::string FormatSerialRecord(const TSerials& serials) {
    std::string text = std::string(Header) + "\n";
    for (const auto& [url, serial] : serials) {
        // The explicit length 3 brings the zero byte into the searched set; as a plain C string
        // the set would end before it.
        if (url.empty() || url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw Exception("A manifest URL with a line break cannot be recorded.");
        text += std::to_string(serial) + " " + url + "\n";
    }
    // The right-hand text is still unchanged when it is hashed, so the digest covers the header
    // and all entries. An empty map gives a valid record of two lines.
    return text + std::string(DigestPrefix) + ToHex(Sha256(text)) + "\n";
}

std::string SerialRecordPath() {
    const std::string directory = UserDataDirectory();
    return directory.empty() ? directory : directory + "ManifestSerials.txt";
}

bool LoadSerialRecord(const std::string& path, TSerials& serials) {
    // Clearing first means that neither a false result nor an exception leaves serials from an
    // earlier load behind.
    serials.clear();
    if (path.empty())
        throw ETrustError("The record of accepted manifests has no place: the user has no home folder; "
                          "updates stay refused.");
    // Checked before the file is opened, so nothing from a refused folder is read or believed.
    if (const std::string why = FolderRefusal(ExtractFilePath(path)); !why.empty())
        throw ETrustError("The record of accepted manifests \"" + path +
                          "\" is not used: its folder is unsafe (" + why + "); updates stay refused.");
    std::string text;
    try {
        text = ReadWholeFile(path);
    } catch (const EFOpenError& error) {
        // Asked only after opening has failed: a missing file is the normal first run, while one
        // that exists but cannot be opened may hold a higher serial.
        if (NothingThere(path))
            return false;
        throw ETrustError(UnreadableMessage(path, error));
    }
    std::size_t badLine = 0;
    std::optional<TSerials> parsed = ParseSerialRecord(text, badLine);
    if (!parsed)
        throw ETrustError(DamagedMessage(path, badLine));
    serials = std::move(*parsed);
    return true;
}

void RaiseRecordedSerial(const std::string& path, const std::string& url, uint64_t serial) {
    std::error_code ignored;
    // A folder made here is the user's alone, as LoadSerialRecord wants it.
    const std::filesystem::path folder = FsPath(NativePath(ExtractFilePath(path)));
    // True only when a folder was created, so the permissions of an existing one are left alone;
    // LoadSerialRecord judges that folder instead.
    if (std::filesystem::create_directories(folder, ignored))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
    // Another process may rewrite the record between a read and the write: each writer reads its own
    // serial back and writes again until it is there.
    for (int round = 0; round < 8; ++round) {
        TSerials serials;
        LoadSerialRecord(path, serials);
        // A new URL starts at 0, so max stores the given serial. With 9 on file and 8 given, 9
        // stays and the read-back passes, since 9 >= 8.
        uint64_t& stored = serials[url];
        stored = std::max(stored, serial);
        WriteWholeFileAtomically(path, FormatSerialRecord(serials));
        // Loads the file afresh instead of relying on the write. A vanished file or a lower serial
        // leads to another round, and after eight rounds the caller gets an exception rather than
        // a serial that was not kept.
        if (LoadSerialRecord(path, serials) && serials[url] >= serial)
            return;
    }
    throw ETrustError("The record of accepted manifests \"" + path +
                      "\" keeps changing under another writer.");
}

} // namespace tavik

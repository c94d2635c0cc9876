// The SHA-256 of a package's files as the program last read them, with each file's stamp (size, time,
// identity), so that a file whose stamp has not changed is not read again. The record belongs to the
// program, not to the package: it lives in the user's state directory, one file per package directory.
// A missing or damaged record only costs time: it reads as empty.
#pragma once

#include "platform/FileStamp.h"
#include "signing/Sha256.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace tavik {

class THashRecord {
public:
    // Loads fileName ("" keeps the record in memory only).
    explicit THashRecord(std::string fileName);

    // The digest recorded for key under exactly this stamp. freshOnly: only one put since loading.
    std::optional<TSha256Digest> Find(const std::string& key, const TFileStamp& stamp, bool freshOnly);
    void Put(const std::string& key, const TFileStamp& stamp, const TSha256Digest& digest);
    // Writes the record atomically when it changed, without the keys neither found nor put since it was
    // loaded. Never throws: a record that cannot be written only costs time at the next start.
    void Save();

    // The record's file for the package in the directory packageDirectory (an engine path); "" when the
    // user has no state directory.
    static std::string FileNameFor(const std::string& packageDirectory);
    // Where the state of that package begins: the state directory and a name made from the package's
    // path, to which its files add their own endings; "" when the user has no state directory, or one
    // that others could change (platform/UserData.h FolderRefusal).
    static std::string StatePrefixFor(const std::string& packageDirectory);
    // The transcript's line when the user's state directory is there but not used, naming it and why;
    // "" otherwise.
    static std::string StateFolderNote();

private:
    struct TEntry {
        TFileStamp Stamp;
        TSha256Digest Digest{};
        bool Used = false;  // found or put since loading
        bool Fresh = false; // put since loading
    };
    void Load();

    std::string FFileName;
    std::unordered_map<std::string, TEntry> FEntries;
    bool FChanged = false;
};

} // namespace tavik

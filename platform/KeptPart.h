// The kept bytes of a resumable download: a hidden file beside the file they become, opened without
// following links and created only where nothing is, and renamed into place once complete, never copied.
// Its small validator file beside it is opened the same way.
#pragma once

#include "platform/FileTimes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavik {

class TKeptPart {
public:
    // Opens the part at partName (an engine path) for the download of fileName. Kept bytes are gone on
    // from only when the name holds a plain file of this user with no other name; anything else there (a
    // link among them) is removed, never followed, and an empty part made in its place. Throws
    // EFCreateError "Cannot create file \"%s\". %s" naming fileName when it cannot be replaced (as
    // TReplacementFile does); nullptr when no part can be kept here (the directory refuses new files,
    // fileName is a link), so the download goes without one.
    static std::unique_ptr<TKeptPart> Open(const std::string& partName, const std::string& fileName);
    ~TKeptPart();
    TKeptPart(const TKeptPart&) = delete;
    TKeptPart& operator=(const TKeptPart&) = delete;

    // The bytes the part holds, as this object wrote or found them.
    uint64_t Size() const;
    // Reads from the open part at offset; 0 at its end. Throws Exception "Cannot read file \"%s\". %s".
    std::size_t ReadAt(uint64_t offset, char* data, std::size_t size);
    // Appends through the open part. Throws Exception "Cannot write file \"%s\". %s", also when the part
    // was changed by another hand since this object last wrote to it (Changed() is then true).
    void Append(const char* data, std::size_t size);
    // Empties the part, for a fresh start.
    void Clear();
    // Cuts the part to its first size bytes (no change when it holds fewer), keeping what is known good.
    void KeepFirst(uint64_t size);
    // True once a change by another hand showed.
    bool Changed() const;
    // True when nothing was at the part's name when it was opened: no bytes were kept, so no validator
    // either (what a crash left of one is swept with the part names).
    bool Fresh() const { return FFresh; }
    // Puts the part in fileName's place by a rename, when it is still the file at its name, unchanged
    // since this object's last write and holding exactly size bytes; an existing fileName keeps its
    // permission bits, a new one gets the default mode; its last-write time becomes date (an invalid one
    // leaves the time of writing). Throws EFCreateError naming fileName; the part stays then.
    void CommitAs(uint64_t size, TDosDateTime date);

    struct TImpl; // defined by each OS folder

private:
    TKeptPart(std::unique_ptr<TImpl> impl, std::string fileName);
    // Each OS folder's steps behind the shared ones (platform/KeptPart.cpp).
    // Throws "Cannot write file" when the open part is no longer as this object left it (then Changed()).
    void CheckUnchanged();
    // Cuts the part to size bytes; throws "Cannot write file".
    void Cut(uint64_t size);
    // True when the part is still the file at its name and holds exactly size bytes.
    bool Holds(uint64_t size) const;
    // Gives the part date and what the target's name keeps (permission bits, attributes), then renames it
    // over the target; the system's text for a failure, "" once done.
    std::string MoveIntoPlace(TDosDateTime date);

    std::unique_ptr<TImpl> FImpl;
    std::string FFileName; // the target as the caller named it, for messages
    bool FChanged = false;
    bool FFresh = false;
};

// Removes the file at name (a link itself, never what it names); never throws.
void RemoveKeptFile(const std::string& name);
// The first line of the small plain file at name; "" when there is none, or a link or anything else is there.
std::string ReadKeptLine(const std::string& name);
// Writes line and a line end as a new hidden file at name, removing what was there (a link itself);
// false when it could not.
bool WriteKeptLine(const std::string& name, const std::string& line);

} // namespace tavik

// The new content of a file, received completely before it takes the old content's place, so a failed
// or cut transfer never damages the file that is there.
#pragma once

#include "platform/FileTimes.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tavik {

// Which other openers make a file "in use" on systems that lock open files (Windows): any of them, so a
// download never goes to a file its program holds, or only those that deny sharing, for files that
// several copies of a program read and rewrite at once (settings). Only the first kind, which one
// writer at a time replaces (the package lock), also removes the temporaries a killed run left beside
// the file: with several writers they may be another's, still to be moved in place.
enum class TInUse { AnyOpener, Exclusive };

class TReplacementFile {
public:
    // Prepares to replace (or create) the file at an engine path; a symbolic link is followed. Throws
    // EFCreateError "Cannot create file \"%s\". %s" naming the file when it cannot be replaced (a missing
    // directory, a directory, a read-only file, a file another program holds open, no rights); nothing
    // is changed then. The body goes beside the file, or, when only the file itself is writable, into a
    // private temporary file elsewhere.
    explicit TReplacementFile(const std::string& fileName, TInUse inUse = TInUse::AnyOpener);
    // Discards a body that was not committed.
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Appends to the body; throws Exception "Cannot write file \"%s\". %s".
    void Write(const char* data, std::size_t size);
    // The last-write time the file gets; an invalid value (0 among them) leaves the time of writing.
    void SetDate(TDosDateTime value);
    // Puts the complete body in the file's place; an existing file keeps its permission bits. Throws
    // EFCreateError naming the file, or Exception "Cannot write file \"%s\". %s" when a body that waited
    // elsewhere does not go into the file; the old content is then unchanged.
    void Commit();

    struct TImpl; // defined by each OS folder

private:
    std::unique_ptr<TImpl> FImpl;
};

} // namespace tavik

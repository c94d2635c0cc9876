// Files and directories. Every function takes an engine path (backslashes allowed between parts) and
// turns it into a native path itself, just before the system call.
#pragma once

#include <memory>
#include <string>

namespace tavik {

// The one place where an engine path becomes a native one: every "\" becomes "/".
std::string NativePath(const std::string& enginePath);
// The same in place, for a buffer used again and again.
void MakeNativePath(std::string& path);

// True for an existing regular file (a symbolic link to one counts); a directory is no file.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Deletes a file; false when it could not. A read-only file (no write permission at all) is never
// deleted, also not by a user the system would let do it.
bool DeleteFile(const std::string& path);
// Creates one directory with the default mode; false when it could not (also when it exists).
bool CreateDir(const std::string& path);

// An open directory that paths can be resolved against, which saves walking its own path for every file
// below it. IsOpen() is false when the directory could not be opened; users then fall back to full paths.
class TDirectoryHandle {
public:
    explicit TDirectoryHandle(const std::string& path);
    ~TDirectoryHandle();
    TDirectoryHandle(const TDirectoryHandle&) = delete;
    TDirectoryHandle& operator=(const TDirectoryHandle&) = delete;
    bool IsOpen() const;

    struct TNative; // defined by each OS folder
    const TNative& Native() const { return *FNative; }

private:
    std::unique_ptr<TNative> FNative;
};

// The running executable's directory with its trailing separator ("/" here, "\\" on Windows). Tests point it
// elsewhere with the seam.
std::string ExecutableDirectory();
// The running executable's file name, with its extension, without its directory.
std::string ExecutableFileName();

// Test seam: while set (not empty), ExecutableDirectory() and ExecutableFileName() answer these.
void SetExecutableLocationForTesting(const std::string& directory, const std::string& fileName);

// The characters that end a directory or drive name on this system: "\" and "/" here, "\" and ":"
// on Windows.
extern const char* const PathNameSeparators;
// The text after the last separator (all of it when there is none).
std::string ExtractFileName(const std::string& path);
// The text up to and including the last separator (empty when there is none).
std::string ExtractFilePath(const std::string& path);

// The system's text for an error code of this OS (errno, or GetLastError on Windows).
std::string SysErrorMessage(int error);

// Reads a whole file; throws EFOpenError "Cannot open file \"%s\". %s".
std::string ReadWholeFile(const std::string& path);
// Rewrites a whole file in place (created when missing); throws EFCreateError naming the file and the
// cause. Where the system can reserve the space first, content that does not fit leaves the old content.
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Appends to a file (created when missing); throws EFCreateError "Cannot create file \"%s\". %s".
void AppendToFile(const std::string& path, const std::string& bytes);
// Writes a whole file through a temporary file beside it that is renamed over it, so a reader or another
// writer never meets half a file; an existing file keeps its permission bits, a symbolic link is followed.
// A file without write permission is refused; when only the file (not its directory) may be written, it
// is rewritten in place. Throws EFCreateError "Cannot create file \"%s\". %s", or "Cannot write file
// \"%s\". %s" when the content does not go in (a full disk); the old content is then unchanged and no
// temporary file is left.
void WriteWholeFileAtomically(const std::string& path, const std::string& bytes);

// Removes what replacing the running executable left behind (Windows renames the running image aside,
// "<name>.old", since it cannot be overwritten). Call once at start; never throws.
void RemoveSetAsideExecutable();
// Frees the running executable's name for a program that replaces it while this one waits for that program:
// on Windows the running image is renamed aside ("<name>.old", as replacing it does); elsewhere a running
// program's file can be replaced as it is, and nothing is done. Never throws.
void SetAsideRunningExecutable();
// Puts the image SetAsideRunningExecutable set aside back where nothing took its name. Never throws.
void RestoreSetAsideExecutable();
// The same for another program of the package: removes what replacing the running image of program (its
// file name without the system's extension: "TavikUnpack.exe.old" on Windows, "TavikUnpack.old" elsewhere)
// in directory (with its trailing separator) left behind, unless that still runs. Never throws.
void RemoveSetAsideProgram(const std::string& directory, const std::string& program);

} // namespace tavik

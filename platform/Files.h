// Files and directories. Every function takes an engine path (backslashes allowed between parts) and
// turns it into a native path itself, just before the system call.
#pragma once

#include <string>

namespace tavik {

// The one place where an engine path becomes a native one: every "\" becomes "/".
std::string NativePath(const std::string& enginePath);

// True for an existing regular file (a symbolic link to one counts); a directory is no file.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Deletes a file; false when it could not.
bool DeleteFile(const std::string& path);
// Creates one directory with the default mode; false when it could not (also when it exists).
bool CreateDir(const std::string& path);

// An open directory that paths can be resolved against, which saves walking its own path for every file
// below it. Fd() is -1 when the directory could not be opened.
class TDirectoryHandle {
public:
    explicit TDirectoryHandle(const std::string& path);
    ~TDirectoryHandle();
    TDirectoryHandle(const TDirectoryHandle&) = delete;
    TDirectoryHandle& operator=(const TDirectoryHandle&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// The running executable's directory with its trailing "/". Tests point it elsewhere with the seam.
std::string ExecutableDirectory();
// The running executable's file name, with its extension, without its directory.
std::string ExecutableFileName();

// Test seam: while set (not empty), ExecutableDirectory() and ExecutableFileName() answer these.
void SetExecutableLocationForTesting(const std::string& directory, const std::string& fileName);

// The text after the last "\" or "/" (all of it when there is none).
std::string ExtractFileName(const std::string& path);
// The text up to and including the last "\" or "/" (empty when there is none).
std::string ExtractFilePath(const std::string& path);

// The system's text for an errno value.
std::string SysErrorMessage(int error);

// Writes a whole file (create or truncate); throws EFCreateError "Cannot create file \"%s\". %s".
void WriteWholeFile(const std::string& path, const std::string& bytes);

} // namespace tavik

// make --out: a folder holding exactly what goes on the web server, each file at the path of its URL, so
// that copying the folder to the server's document root publishes the release.
#pragma once

#include "platform/FileStamp.h"
#include "platform/HardLinker.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tavik::publish {

// The path below the server's document root (no leading "/", "/" between parts) of the file at
// baseUrl + relative (a path not yet percent-encoded). Throws Exception for a path that leaves the root.
std::string DocumentPath(const std::string& baseUrl, const std::string& relative);

class TUploadFolder {
public:
    // Throws Exception when folder exists and is not empty: a stale file there would be published too.
    explicit TUploadFolder(const std::string& folder);
    // Unless Done was called, removes what it wrote, so a failed make leaves no half folder behind.
    ~TUploadFolder();
    TUploadFolder(const TUploadFolder&) = delete;
    TUploadFolder& operator=(const TUploadFolder&) = delete;

    // Where the file at baseUrl + relative (a path not yet percent-encoded, "/" between parts) goes, its
    // folders created. Throws Exception for a path that leaves the folder.
    std::string PathFor(const std::string& baseUrl, const std::string& relative);
    // PathFor, taken: throws Exception when another file was placed there before.
    std::string Place(const std::string& baseUrl, const std::string& relative);
    // Puts the bytes of source (a symbolic link's are its target's) at target (from Place): a hard link
    // where the file system allows, else a copy; never a link. hashed is source's stamp taken before its
    // bytes were read: throws Exception when what was placed is no longer that file as it was then.
    void Link(const std::string& source, const std::string& target, const std::optional<TFileStamp>& hashed);
    void Done() { FDone = true; }

private:
    std::filesystem::path FFolder;
    std::string FPrefix; // FFolder and a separator, the start of every path below it
    bool FCreated = false;
    bool FDone = false;
    std::set<std::string> FPlaced;
    std::set<std::string> FFolders; // created already: one call per folder, not per file
    std::string FLastFolder;        // the folder of the last path: files come folder by folder
    THardLinker FLinker;
    std::map<std::string, std::string> FBasePaths; // base URL -> its path as the server maps it
};

} // namespace tavik::publish

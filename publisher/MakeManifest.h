// TavikPublish make: the manifest of a release tree, the same bytes for the same tree and options.
#pragma once

#include "publisher/ReleaseTree.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tavik::publish {

// Chunks for deltas (--out only): on for a signed release (one with a ManifestURL) unless turned off.
enum class TChunking { Auto, Off, Only };

struct TMakeOptions {
    std::string Tree;
    std::vector<TGroupSource> Groups; // empty: every folder directly below Tree
    std::set<std::string> Selected;   // groups selected by default; empty: "(default)" only
    std::string BaseUrl;              // where Tree is published; locations are then folder/path
    std::map<std::string, std::string> GroupBaseUrls; // where a group's folder is published; locations path
    std::string PatchCommand;
    bool Gzip = false;
    std::string Previous;                        // the manifest this release follows
    std::string NotesDir;                        // notes of folder/path are in NotesDir/folder/path.txt
    std::map<std::string, std::string> Versions; // key -> version, for files without a version resource
    std::optional<std::string> DefaultVersion;
    std::optional<uint64_t> Serial;     // default: the previous manifest's serial + 1, else the UTC time
                                        // YYYYMMDDHHMMSS
    std::optional<std::string> Expires; // YYYY-MM-DDTHH:MM:SSZ
    std::string Out;                    // the upload folder to write (empty: none; then no gzip copies)
    std::vector<std::string> Excludes;  // globs of files to leave out
    int64_t Now = 0;                    // the time of the release (seconds since 1970, UTC)
    std::string ManifestUrl;      // where the manifest is published; empty: the previous manifest's, if any
    std::string HttpsManifestUrl; // the https form of ManifestUrl, for programs built for it (a move)
    TChunking Chunking = TChunking::Auto; // Only: files cut into chunks are not uploaded whole
    std::vector<std::string> ChunkStores; // folders holding what the server holds, laid out as --out is
    uint32_t ChunkAverage = 32768;        // bytes; a power of two (bench/RESULTS.md: Deltas)
};

// Where the client finds its manifest below the publisher's host; the upload folder holds it there.
extern const char* const ManifestUrlPath;
// Where the upload folder keeps the manifest of the release of serial for good, beside the live one.
std::string ReleaseManifestPath(uint64_t serial);

// The manifest text; with options.Out, also the upload folder holding the files at their URLs' paths (each
// whole file and copy at a path of its content, see UploadObjects.h) and the manifest, live and kept.
// Progress and warnings go to log (nullptr: none). Throws Exception with a message for the publisher when the
// tree or an option cannot make a manifest the client reads as meant; the upload folder is then left as it
// was.
std::string MakeManifest(const TMakeOptions& options, std::ostream* log);

} // namespace tavik::publish

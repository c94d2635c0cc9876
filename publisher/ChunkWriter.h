// make --out with chunks: each large file cut into content-defined chunks, every chunk stored once in the
// upload folder under its base URL (chunks/ab/<SHA-256 of its bytes>.z, zlib) with the file's index beside
// them (chunks/ab/<SHA-256 of the index>.idx), and what the server holds already left out.
#pragma once

#include "delta/ChunkManifest.h"
#include "delta/ChunkStorage.h"
#include "delta/Cutter.h"
#include "ini/IniFile.h"
#include "publisher/ChunkQueue.h"
#include "publisher/UploadFolder.h"
#include "publisher/UploadObjects.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tavik::publish {

// Files from this size on are cut: below it the index and a request per chunk cost more than they save.
constexpr uint64_t ChunkedFileSize = 1 << 20;

class TChunkWriter {
public:
    // stores: folders holding what the server holds (earlier upload folders, a copy of its document root),
    // each laid out as the upload folder is.
    TChunkWriter(TUploadFolder& upload, std::vector<std::string> stores, const delta::TCutterParams& params);

    // Takes as held every chunk of the indexes previous names (found in the stores, checked against their
    // SHA-256); an index that is not there is counted, and its chunks are written again when needed.
    void LearnPrevious(TCustomIniFile& previous);
    // Cuts the file, writes its new chunks and its index; returns the index's manifest reference. onRead
    // sees the file's bytes as they are read (one read serves the chunks and the file's own hash).
    delta::TChunkIndexRef Write(const std::string& baseUrl, const std::string& nativePath,
                                const delta::TOnRead& onRead = nullptr);
    // One line for make's output.
    void Report(std::ostream& log) const;
    // The chunks and indexes the release names: new in the upload folder, or held by the server.
    const TUploadCost& Cost() const { return FCost; }

private:
    std::string InStore(const std::string& baseUrl, const std::string& relative) const;
    void Store(const std::string& baseUrl, const TSha256Digest& hash, const uint8_t* data, std::size_t size);
    uint32_t Compress(const std::string& path, const uint8_t* data, std::size_t size);

    TUploadFolder& FUpload;
    std::vector<std::string> FStores;
    delta::TCutterParams FParams;
    delta::TChunkCompressor FCompressor;                            // the queue's thread's
    std::map<std::string, std::map<TSha256Digest, uint32_t>> FHeld; // base URL -> chunk -> stored size
    std::set<std::string> FIndexes;                                 // document paths of indexes named
    std::map<std::string, std::set<TSha256Digest>> FNamed;          // base URL -> chunks counted in FCost
    TUploadCost FCost;
    std::size_t FFiles = 0, FNewChunks = 0, FHeldChunks = 0, FMissingIndexes = 0;
    uint64_t FNewBytes = 0;
    std::vector<TSha256Digest> FQueued; // new chunks of the file being cut, in the queue's order
    TChunkQueue FQueue;                 // last: its thread stops before the rest goes
};

} // namespace tavik::publish

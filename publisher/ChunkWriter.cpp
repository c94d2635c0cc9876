/*
 * Cuts files into chunks and puts into the upload folder only what no store or earlier file
 * already supplies. Store runs for each chunk as IndexFile cuts it and queues new ones; Compress
 * then writes them on the queue's thread. Write drains the queue, fills in the stored sizes, and
 * only then formats, hashes and writes the index. FHeld carries the known chunks of each base URL
 * from file to file. LearnPrevious fills it in advance, so it has to run before the first Write to
 * be of use.
 */
#include "publisher/ChunkWriter.h"

#include "delta/ChunkIndexer.h"
#include "delta/ChunkStorage.h"
#include "platform/Errors.h"
#include "platform/FsPaths.h"
#include "publisher/TextFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::publish {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened is answered like one that is not there.
std::optional<std::string> ReadIfThere(const std::string& path) {
    std::ifstream file(FsPath(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string IndexLocation(const TSha256Digest& hash) {
    const std::string hex = ToHex(hash);
    return "chunks/" + hex.substr(0, 2) + "/" + hex + ".idx";
}

} // namespace

TChunkWriter::TChunkWriter(TUploadFolder& upload, std::vector<std::string> stores,
                           const delta::TCutterParams& params)
    : FUpload(upload), FStores(std::move(stores)), FParams(params),
      FQueue([this](const std::string& path, const uint8_t* data, std::size_t size) {
          return Compress(path, data, size);
      }) {}

std::string TChunkWriter::InStore(const std::string& baseUrl, const std::string& relative) const {
    const std::string path = DocumentPath(baseUrl, relative);
    for (const std::string& store : FStores) {
        // With an error code the test does not throw: a store folder that is missing or unreadable
        // counts as not having the file. The first store that has it wins, and an empty string
        // means none does.
        std::error_code error;
        const fs::path candidate = FsPath(store) / FsPath(path);
        if (fs::is_regular_file(candidate, error))
            return Utf8Path(candidate);
    }
    return {};
}

void TChunkWriter::LearnPrevious(TCustomIniFile& previous) {
    TStrings sections;
    previous.ReadSections(sections);
    // The section name for an empty group is what all chunk sections begin with; the rest of a
    // section's name is its group.
    const std::string prefix = delta::ChunksSectionName("");
    for (const std::string& section : sections) {
        if (section.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string group = section.substr(prefix.size());
        // A group's own base URL comes before the general one. With neither, the stores cannot be
        // searched and the index counts as missing.
        std::string base = previous.ReadString("General", group + "_BaseURL", "");
        if (base.empty())
            base = previous.ReadString("General", "BaseURL", "");
        TStrings keys;
        previous.ReadSection(section, keys);
        for (const std::string& key : keys) {
            const std::optional<delta::TChunkIndexRef> ref = delta::ReadChunkIndexRef(previous, group, key);
            const std::string path = ref && !base.empty() ? InStore(base, ref->Location) : std::string();
            const std::optional<std::string> bytes = path.empty() ? std::nullopt : ReadIfThere(path);
            // The order of the tests matters: bytes are there only if ref was, so ref may be used
            // after the first one. The size is compared before the hash because it costs less.
            if (!bytes || bytes->size() != ref->Size || Sha256(*bytes) != ref->Sha256) {
                ++FMissingIndexes;
                continue;
            }
            for (const delta::TChunk& chunk : delta::ParseChunkIndex(*bytes).Chunks)
                FHeld[base].emplace(chunk.Hash, chunk.StoredSize);
        }
    }
}

// A chunk held already gets its stored size at once; a new one is queued and gets it when the file ends.
void TChunkWriter::Store(const std::string& baseUrl, const TSha256Digest& hash, const uint8_t* data,
                         std::size_t size) {
    // Held chunks are kept per base URL: a chunk stored under one is not available to files served
    // from another.
    std::map<TSha256Digest, uint32_t>& held = FHeld[baseUrl];
    if (held.contains(hash)) {
        ++FHeldChunks;
        return;
    }
    const std::string location = delta::ChunkLocation(hash);
    uint32_t stored = 0;
    if (const std::string there = InStore(baseUrl, location); !there.empty()) {
        std::error_code error;
        stored = static_cast<uint32_t>(fs::file_size(FsPath(there), error));
        ++FHeldChunks;
    } else {
        // Add copies the bytes, which matters because data is only lent for this call. It may wait
        // for room, and it throws if an earlier store failed.
        FQueue.Add(FUpload.PathFor(baseUrl, location), data, size);
        FQueued.push_back(hash);
    }
    // A new chunk is entered with size 0 until Write knows better. The entry is needed at once: if
    // the same chunk comes again in this file, it is not queued a second time.
    held.emplace(hash, stored);
}

uint32_t TChunkWriter::Compress(const std::string& path, const uint8_t* data, std::size_t size) {
    const std::string_view bytes = FCompressor.Compress(data, size);
    ReplaceFileBytes(path, bytes);
    return static_cast<uint32_t>(bytes.size());
}

delta::TChunkIndexRef TChunkWriter::Write(const std::string& baseUrl, const std::string& nativePath,
                                          const delta::TOnRead& onRead) {
    // What Drain returns is matched by position with this list, so the list must start empty for
    // each file.
    FQueued.clear();
    delta::TChunkIndex index = delta::IndexFile(
        FParams, nativePath,
        [&](const TSha256Digest& hash, const uint8_t* data, std::size_t size) {
            Store(baseUrl, hash, data, size);
            // The stored size is not known while the file is being cut, so the index gets 0 here
            // and the real value after the drain.
            return 0u;
        },
        onRead);
    std::map<TSha256Digest, uint32_t>& held = FHeld[baseUrl];
    // Waits until every new chunk of this file has been written. The index is written later, so it
    // does not appear in the upload folder ahead of those chunks.
    const std::vector<uint32_t> sizes = FQueue.Drain();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Sizes come back in the order the chunks were added: with hashes A and B queued, sizes
        // {700, 900} give A 700 and B 900.
        held[FQueued[i]] = sizes[i];
        ++FNewChunks;
        FNewBytes += sizes[i];
    }
    const std::set<TSha256Digest> fresh(FQueued.begin(), FQueued.end());
    for (delta::TChunk& chunk : index.Chunks) {
        // Every chunk of the index went through Store, which made an entry for it, so at() finds
        // one.
        chunk.StoredSize = held.at(chunk.Hash);
        // Each chunk is counted once per base URL, however many files name it. The first argument
        // tells whether it was held before this file; those just queued were not.
        if (FNamed[baseUrl].insert(chunk.Hash).second)
            FCost.Add(!fresh.count(chunk.Hash), chunk.StoredSize);
    }
    // The stored sizes are part of what is hashed, and the hash names the index file, so
    // formatting must wait until they are filled in.
    const std::string bytes = delta::FormatChunkIndex(index);
    delta::TChunkIndexRef ref{bytes.size(), Sha256(bytes), ""};
    ref.Location = IndexLocation(ref.Sha256);
    // Two files with the same content give the same index and location; it is written and counted
    // only the first time. An index found in a store is counted as held and not written.
    if (FIndexes.insert(DocumentPath(baseUrl, ref.Location)).second) {
        const bool there = !InStore(baseUrl, ref.Location).empty();
        if (!there)
            ReplaceFileBytes(FUpload.PathFor(baseUrl, ref.Location), bytes);
        FCost.Add(there, bytes.size());
    }
    ++FFiles;
    return ref;
}

void TChunkWriter::Report(std::ostream& log) const {
    log << "make: " << FFiles << " files in chunks: " << FNewChunks << " new chunks (" << FNewBytes
        << " bytes) in the upload folder, " << FHeldChunks << " the server holds already\n";
    if (FMissingIndexes)
        log << "make: warning: " << FMissingIndexes
            << " chunk indexes of the previous manifest are in no --chunk-store: chunks they hold are "
               "written again\n";
}

} // namespace tavik::publish

/*
 * Checks on the server the chunk indexes a manifest names and the chunks those indexes name.
 * TChunkCheck goes through the manifest's package entries, fetches each distinct index, and passes
 * its chunks one by one to ChunkProblem, which answers with a text, empty when nothing is wrong. A
 * failed request or a mismatch becomes a reported problem and the run goes on, so one run can
 * report many. Two sets keep the same index or chunk from being requested twice, and a single HTTP
 * client serves all requests.
 */
#include "publisher/ChunkCheck.h"

#include "delta/ChunkFetch.h"
#include "delta/ChunkManifest.h"
#include "delta/ChunkStorage.h"
#include "net/Http.h"
#include "net/HttpTransfer.h"
#include "platform/Errors.h"
#include "publisher/ManifestEntries.h"
#include "signing/ManifestFields.h"
#include "updater/UpdateUtils.h"

#include <charconv>
#include <optional>
#include <set>
#include <vector>

namespace tavik::publish {
namespace {

// The total of "bytes 0-0/<total>".
std::optional<uint64_t> RangeTotal(const std::string& contentRange) {
    // "bytes 0-0/5120" gives 5120. An unknown total, written "*", is not a number and gives
    // nullopt, as does anything left after the digits.
    const std::size_t slash = contentRange.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    uint64_t total = 0;
    const char* end = contentRange.data() + contentRange.size();
    const auto [at, error] = std::from_chars(contentRange.data() + slash + 1, end, total);
    return error == std::errc() && at == end ? std::optional<uint64_t>(total) : std::nullopt;
}

// The size of the file on the server: the total of a 206 to the ranged GET, or the bytes of a whole body
// from a server that ignores ranges (at most the stored size: a longer one fails the transfer).
class TFirstByteSink : public THttpSink {
public:
    void Start(const THttpAnswer& answer) override {
        // Any other status leaves Total unset, and the size is then taken from the bytes counted
        // in Write.
        if (answer.Status == 206)
            Total = RangeTotal(answer.ContentRange);
    }
    void Write(const char*, std::size_t size) override { Bytes += size; }
    std::optional<uint64_t> Total;
    uint64_t Bytes = 0;
};

std::string ChunkProblem(TIdHTTP& http, const std::string& store, const delta::TChunk& chunk, bool deep) {
    // An Exception from the transfer or the expansion becomes the problem's text, so one bad chunk
    // does not end the run. Exceptions of other types pass through to the caller.
    try {
        if (deep) {
            // The chunk's hash is that of its plain bytes, so the stored form has to be expanded
            // before it can be compared.
            const std::string plain = delta::ExpandChunk(delta::FetchChunk(http, store, chunk), chunk.Size);
            return Sha256(plain) == chunk.Hash ? std::string() : "its bytes are not those of its SHA-256";
        }
        TFirstByteSink sink;
        http.Get(store + delta::ChunkLocation(chunk.Hash), sink, chunk.StoredSize, "Range: bytes=0-0\r\n");
        // If the index says 5120, a 206 with the total 5120 passes after one byte of body, and so
        // does a whole body of 5120 bytes. A 206 without a usable total counts only the bytes
        // received, and so normally shows up as a mismatch.
        const uint64_t size = sink.Total.value_or(sink.Bytes);
        if (size != chunk.StoredSize)
            return std::to_string(size) + " bytes on the server, " + std::to_string(chunk.StoredSize) +
                   " in its index";
    } catch (const Exception& e) {
        return e.what();
    }
    return {};
}

class TChunkCheck {
public:
    TChunkCheck(TCustomIniFile& manifest, bool deep, std::ostream& out, std::ostream& err)
        : FManifest(manifest), FDeep(deep), FOut(out), FErr(err) {}

    int Run() {
        ForEachEntry(FManifest,
                     [&](const std::string& group, const std::string& key, const std::string& entry) {
                         // Entries without a value and keys that are not package keys are passed
                         // over; CheckEntry then drops those without a chunk index.
                         if (!entry.empty() && IsPackageKey(key))
                             CheckEntry(group, key);
                     });
        if (FChunks > 0)
            FErr << "verify: " << FChunks << " chunks checked" << (FDeep ? " (deep)" : "") << "\n";
        return FProblems;
    }

private:
    std::string Url(const std::string& group, const std::string& location) {
        return ResolveManifestURL(FManifest, group, location, ReadManifestUrl(FManifest).has_value());
    }

    void Problem(const std::string& group, const std::string& key, const std::string& url,
                 const std::string& what) {
        FOut << "PROBLEM: " << key << " (group \"" << group << "\") " << url << ": " << what << "\n";
        ++FProblems;
    }

    void CheckEntry(const std::string& group, const std::string& key) {
        const std::optional<delta::TChunkIndexRef> ref = delta::ReadChunkIndexRef(FManifest, group, key);
        if (!ref)
            return;
        // Resolving an empty location gives the prefix under which the group's chunks lie. Groups
        // with the same prefix share a store, and so share the checks made on it.
        const std::string indexUrl = Url(group, ref->Location), store = Url(group, "");
        // One index is fetched once, as one chunk is asked for once per store.
        if (!FIndexes.insert(indexUrl + "\n" + delta::FormatChunkIndexRef(*ref)).second)
            return;
        std::optional<delta::TChunkIndex> index;
        try {
            index = delta::FetchChunkIndex(FHttp, indexUrl, ref->Size, ref->Sha256);
        } catch (const Exception& e) {
            // Without a readable index its chunks are unknown, so the entry ends with this one
            // problem.
            Problem(group, key, indexUrl, e.what());
            return;
        }
        for (const delta::TChunk& chunk : index->Chunks) {
            // The full address is the key: a chunk shared by several files is asked for once per
            // store, and a problem with it is reported under the first entry that names it.
            if (!FChunksSeen.insert(store + delta::ChunkLocation(chunk.Hash)).second)
                continue;
            if (const std::string problem = ChunkProblem(FHttp, store, chunk, FDeep); !problem.empty())
                Problem(group, key, store + delta::ChunkLocation(chunk.Hash), problem);
            // Progress goes to the error stream, which keeps the problem list in the output stream
            // free of it.
            if (++FChunks % 1000 == 0)
                FErr << "verify: " << FChunks << " chunks checked" << (FDeep ? " (deep)" : "") << "\n";
        }
    }

    TCustomIniFile& FManifest;
    const bool FDeep;
    std::ostream &FOut, &FErr;
    TIdHTTP FHttp;
    std::set<std::string> FIndexes, FChunksSeen;
    std::size_t FChunks = 0;
    int FProblems = 0;
};

} // namespace

int CheckChunks(TCustomIniFile& manifest, bool deep, std::ostream& out, std::ostream& err) {
    return TChunkCheck(manifest, deep, out, err).Run();
}

} // namespace tavik::publish

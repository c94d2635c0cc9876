// The chunks a build lacks, fetched ahead side by side on a download batch (several at once, under its
// rate cap) and handed over in the order the build asks for them.
#pragma once

#include "delta/ChunkIndex.h"
#include "net/DownloadBatch.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavik::delta {

class TChunkFetchAhead {
public:
    // chunks: those to fetch, in the order they will be asked for (a plan's Missing), as many at once as
    // the batch has room for (downloads may run beside them); at most twice its room at the start are
    // held at a time, so memory stays a few largest chunks per transfer. onTravelled gets the bytes
    // received so far for all of them.
    TChunkFetchAhead(TDownloadBatch& batch, std::string storeBaseUrl, std::vector<TChunk> chunks,
                     std::function<void(uint64_t)> onTravelled);
    // Stops the fetches still under way.
    ~TChunkFetchAhead();
    TChunkFetchAhead(const TChunkFetchAhead&) = delete;
    TChunkFetchAhead& operator=(const TChunkFetchAhead&) = delete;

    // The stored bytes of chunk, the next in the order given. Throws what its fetch failed with (a 404 as
    // EIdHTTPProtocolException, a cut transfer as EIdSocketError), Exception "Damaged chunk ..." for a body
    // of another size than its stored size, and Exception for a chunk asked out of order.
    std::string Fetch(const TChunk& chunk);
    // "Date" of the last chunk's answer handed over; zero before the first.
    TLocalDateTime ResponseDate() const { return FDate; }

private:
    struct TAhead;
    void Fill();
    void Travelled();

    TDownloadBatch& FBatch;
    const std::string FStore;
    const std::vector<TChunk> FChunks;
    const std::function<void(uint64_t)> FOnTravelled;
    const std::size_t FMostAhead;
    std::size_t FNext = 0; // the first chunk not started
    std::deque<std::unique_ptr<TAhead>> FAhead;
    uint64_t FHandedOver = 0; // bytes of the chunks already handed over
    TLocalDateTime FDate{};
};

} // namespace tavik::delta

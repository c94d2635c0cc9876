/*
 * Keeps a queue of downloads in the order the chunks will be asked for, while the batch may finish
 * them in another order. Fill tops up the queue, Fetch waits for its head, and each chunk handed
 * over makes place for a further start. Progress is the bytes handed over plus what the queued
 * requests have received.
 */
#include "delta/ChunkFetchAhead.h"

#include "platform/Errors.h"

#include <algorithm>

namespace tavik::delta {

struct TChunkFetchAhead::TAhead {
    TChunk Chunk;
    TBatchFetch Request;
    int64_t Received = 0;
};

// The room is read once, so the cap stays fixed: 4 free slots let 8 chunks be held, and 0 still
// let 2, since a cap of zero would keep Fill from ever starting one.
TChunkFetchAhead::TChunkFetchAhead(TDownloadBatch& batch, std::string storeBaseUrl,
                                   std::vector<TChunk> chunks, std::function<void(uint64_t)> onTravelled)
    : FBatch(batch), FStore(std::move(storeBaseUrl)), FChunks(std::move(chunks)),
      FOnTravelled(std::move(onTravelled)), FMostAhead(2 * std::max<std::size_t>(1, batch.Room())) {}

// The requests live in FAhead and their callbacks use this object, so unfinished ones must be
// stopped before the members are destroyed.
TChunkFetchAhead::~TChunkFetchAhead() {
    for (const auto& ahead : FAhead)
        if (!ahead->Request.Done)
            FBatch.Stop(ahead->Request);
}

// Starts the next chunks while the batch has room and not too many wait to be handed over.
void TChunkFetchAhead::Fill() {
    while (FNext < FChunks.size() && FAhead.size() < FMostAhead && FBatch.Room() > 0) {
        auto ahead = std::make_unique<TAhead>();
        ahead->Chunk = FChunks[FNext++];
        ahead->Request.Url = FStore + ChunkLocation(ahead->Chunk.Hash);
        ahead->Request.MaxBodySize = ahead->Chunk.StoredSize;
        // Refers to the heap object, so it stays valid when the unique_ptr moves into the queue.
        TAhead& held = *ahead;
        ahead->Request.OnWork = [this, &held](int64_t count) {
            held.Received = count;
            Travelled();
        };
        FAhead.push_back(std::move(ahead));
        FBatch.Start(held.Request);
    }
}

void TChunkFetchAhead::Travelled() {
    if (!FOnTravelled)
        return;
    uint64_t total = FHandedOver;
    for (const auto& ahead : FAhead)
        total += static_cast<uint64_t>(std::max<int64_t>(0, ahead->Received));
    FOnTravelled(total);
}

std::string TChunkFetchAhead::Fetch(const TChunk& chunk) {
    Fill();
    // Downloads beside the chunks may hold every slot for a while.
    while (FAhead.empty() && FNext < FChunks.size() && FBatch.Wait())
        Fill();
    if (FAhead.empty() || FAhead.front()->Chunk.Hash != chunk.Hash)
        throw Exception("Chunk " + ToHex(chunk.Hash) + " asked out of order");
    TAhead& head = *FAhead.front();
    while (!head.Request.Done) {
        if (!FBatch.Wait())
            throw Exception("Chunk " + ToHex(chunk.Hash) + " was never started");
        Fill();
    }
    if (head.Request.Failure)
        std::rethrow_exception(head.Request.Failure);
    std::string bytes = std::move(head.Request.Body.Text);
    if (bytes.size() != chunk.StoredSize)
        throw Exception("Damaged chunk " + ToHex(chunk.Hash) + ": " + std::to_string(bytes.size()) +
                        " bytes, not " + std::to_string(chunk.StoredSize));
    // The count goes up and the entry leaves the queue before Travelled adds up both, or these
    // bytes would be counted twice.
    FHandedOver += bytes.size();
    FDate = head.Request.ResponseDate;
    FAhead.pop_front();
    Fill();
    Travelled();
    return bytes;
}

} // namespace tavik::delta

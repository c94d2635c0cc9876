// New chunks stored on a second thread (compressed and written while the next ones are cut and hashed),
// in the order they were added. Memory stays bounded: Add waits while MaxQueuedBytes are queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavik::publish {

class TChunkQueue {
public:
    static constexpr std::size_t MaxQueuedBytes = 8 << 20;

    // Stores one chunk's plain bytes at path and returns its stored size; runs on the queue's thread.
    using TStore = std::function<uint32_t(const std::string& path, const uint8_t* data, std::size_t size)>;

    explicit TChunkQueue(TStore store);
    // Stops the thread; chunks not stored yet are dropped.
    ~TChunkQueue();
    TChunkQueue(const TChunkQueue&) = delete;
    TChunkQueue& operator=(const TChunkQueue&) = delete;

    // Queues a copy of the bytes. Throws what a store threw before (nothing more is stored after that).
    void Add(const std::string& path, const uint8_t* data, std::size_t size);
    // Waits until every chunk added is stored; their stored sizes in the order they were added (since the
    // last Drain). Throws what a store threw.
    std::vector<uint32_t> Drain();

private:
    struct TItem {
        std::string Path;
        std::vector<uint8_t> Bytes;
    };
    void Run();
    void ThrowFailure();

    TStore FStore;
    std::mutex FLock;
    std::condition_variable FWork, FDone;
    std::deque<TItem> FItems;                 // the first is being stored while FBusy
    std::vector<std::vector<uint8_t>> FSpare; // buffers of stored items, taken again by Add
    std::vector<uint32_t> FSizes;
    std::size_t FQueuedBytes = 0;
    bool FBusy = false, FStop = false;
    std::exception_ptr FFailure;
    std::thread FThread;
};

} // namespace tavik::publish

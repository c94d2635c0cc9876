/*
 * Hashes a stream on a second thread while the caller goes on supplying bytes. Update gathers them
 * into blocks in FFilling, Queue hands full blocks over through FQueued, and Run hashes them in
 * order and returns the buffers through FSpare. FLock guards the queue, the spares and FClosed;
 * FFilling belongs to the caller's thread. Final queues the last block, so no Update may follow
 * it.
 */
#include "publisher/BackgroundHash.h"

#include <algorithm>

namespace tavik::publish {
namespace {

constexpr std::size_t BlockSize = 1 << 20;
constexpr std::size_t MostQueued = 4;

} // namespace

// FThread is the last member, so everything Run uses is already built when the thread starts.
TBackgroundHash::TBackgroundHash() : FThread([this] { Run(); }) {
    FFilling.reserve(BlockSize);
}

TBackgroundHash::~TBackgroundHash() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FClosed = true;
        // Dropping the queue lets Run leave after the block it is hashing. After Final the thread
        // is already joined, hence the joinable test.
        FQueued.clear();
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TBackgroundHash::Update(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t part = std::min(size, BlockSize - FFilling.size());
        FFilling.insert(FFilling.end(), data, data + part);
        data += part;
        size -= part;
        if (FFilling.size() == BlockSize)
            Queue(false);
    }
}

void TBackgroundHash::Queue(bool last) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FQueued.size() < MostQueued; });
    FQueued.push_back(std::move(FFilling));
    FFilling.clear();
    if (!FSpare.empty()) {
        FFilling = std::move(FSpare.back());
        FSpare.pop_back();
    }
    FFilling.clear();
    FFilling.reserve(BlockSize);
    // Set under the same lock as the push, so Run cannot see the stream closed without also seeing
    // its last block.
    FClosed = last;
    lock.unlock();
    FChanged.notify_all();
}

TSha256Digest TBackgroundHash::Final() {
    Queue(true);
    // The join comes before FHash is read: Run updates it without holding the lock.
    FThread.join();
    return FHash.Final();
}

void TBackgroundHash::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        // Closing alone does not end the loop: queued blocks are still hashed, and Run returns
        // once the queue is empty.
        FChanged.wait(lock, [this] { return !FQueued.empty() || FClosed; });
        if (FQueued.empty())
            return;
        std::vector<char> block = std::move(FQueued.front());
        FQueued.pop_front();
        lock.unlock();
        FChanged.notify_all();
        FHash.Update(block.data(), block.size());
        lock.lock();
        FSpare.push_back(std::move(block));
    }
}

} // namespace tavik::publish

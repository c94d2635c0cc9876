/*
 * Runs a store function over queued chunks on one worker thread, first in, first out. Add copies a
 * chunk into FItems, Run stores it and appends its stored size to FSizes, and Drain waits for the
 * queue to empty and takes the sizes. FWork wakes the worker and FDone the caller; the state they
 * share is guarded by FLock. The first failure stays in FFailure, so every later Add or Drain
 * throws it again.
 */
#include "publisher/ChunkQueue.h"

#include <utility>

namespace tavik::publish {
namespace {

constexpr std::size_t SpareBuffers = 64;

} // namespace

TChunkQueue::TChunkQueue(TStore store) : FStore(std::move(store)), FThread([this] { Run(); }) {}

TChunkQueue::~TChunkQueue() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        // The worker finishes the store it is in, then sees FStop before it looks for more items.
        FStop = true;
    }
    FWork.notify_one();
    FThread.join();
}

void TChunkQueue::ThrowFailure() {
    if (FFailure)
        std::rethrow_exception(FFailure);
}

void TChunkQueue::Add(const std::string& path, const uint8_t* data, std::size_t size) {
    std::unique_lock<std::mutex> lock(FLock);
    // One chunk larger than the budget still goes, alone.
    FDone.wait(lock, [&] { return FFailure || FQueuedBytes == 0 || FQueuedBytes + size <= MaxQueuedBytes; });
    ThrowFailure();
    TItem item{path, {}};
    if (!FSpare.empty()) {
        item.Bytes = std::move(FSpare.back());
        FSpare.pop_back();
    }
    item.Bytes.assign(data, data + size);
    // These bytes count against the budget until their store has ended, not merely begun.
    FQueuedBytes += size;
    FItems.push_back(std::move(item));
    lock.unlock();
    FWork.notify_one();
}

std::vector<uint32_t> TChunkQueue::Drain() {
    std::unique_lock<std::mutex> lock(FLock);
    FDone.wait(lock, [&] { return FFailure || FItems.empty(); });
    ThrowFailure();
    return std::exchange(FSizes, {});
}

void TChunkQueue::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWork.wait(lock, [&] { return FStop || !FItems.empty(); });
        if (FStop)
            return;
        // The item stays in the queue while it is stored, so Drain cannot return too early. The
        // reference holds with the lock released: adding at the end of a deque leaves references
        // valid, and only this thread removes items.
        TItem& item = FItems.front();
        lock.unlock();
        uint32_t stored = 0;
        std::exception_ptr failure;
        try {
            stored = FStore(item.Path, item.Bytes.data(), item.Bytes.size());
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // This has to come before the buffer is moved to FSpare, since a moved-from vector no
        // longer has the size.
        FQueuedBytes -= item.Bytes.size();
        if (failure) {
            FFailure = failure;
            // Clearing also destroys the item that failed, so nothing below may use the reference.
            FItems.clear();
            FQueuedBytes = 0;
        } else {
            FSizes.push_back(stored);
            if (FSpare.size() < SpareBuffers)
                FSpare.push_back(std::move(item.Bytes));
            FItems.pop_front();
        }
        // The caller waits for half the budget to be free: one wake-up per half, not per chunk.
        if (failure || FItems.empty() || FQueuedBytes <= MaxQueuedBytes / 2)
            FDone.notify_all();
    }
}

} // namespace tavik::publish

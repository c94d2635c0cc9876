#include "signing/BackgroundHash.h"

#include <algorithm>
#include <cstring>

namespace tavik {
namespace {

constexpr std::size_t BlockSize = TBackgroundHash::BlockSize;
constexpr std::size_t Blocks = TBackgroundHash::Blocks;
// Each side sleeps only for half a ring: a full ring lets the caller go on once half of it is free, an
// empty one wakes the thread once half of it is filled. Every wake-up is a trip through the scheduler
// (and the woken side takes the waker's processor), which on a busy machine costs more than a block.
constexpr std::size_t Half = Blocks / 2;

} // namespace

TBackgroundHash::TBackgroundHash() = default;

TBackgroundHash::~TBackgroundHash() {
    if (!FThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FClosed = true;
        FQueued = std::min<std::size_t>(FQueued, 1); // the block being hashed, if any, ends the work
        FLastSize = 0;
    }
    FWork.notify_one();
    FThread.join();
}

void TBackgroundHash::Update(const char* data, std::size_t size) {
    // Small streams never pay for a thread: the first block's worth is hashed here.
    if (!FRing) {
        if (FInline + size <= BlockSize) {
            FHash.Update(data, size);
            FInline += size;
            return;
        }
        Start();
    }
    while (size > 0) {
        char* block = FRing.get() + FFill * BlockSize;
        const std::size_t part = std::min(size, BlockSize - FFilled);
        std::memcpy(block + FFilled, data, part);
        FFilled += part;
        data += part;
        size -= part;
        if (FFilled == BlockSize)
            Queue();
    }
}

void TBackgroundHash::Start() {
    std::unique_ptr<char[]> ring = std::make_unique_for_overwrite<char[]>(Blocks * BlockSize);
    FThread = std::thread([this] { Run(); });
    FRing = std::move(ring); // only once the thread runs: without one, nothing may wait for it
}

// Hands the filled block to the thread and waits, when the ring is full, until half of it is free again.
void TBackgroundHash::Queue() {
    std::unique_lock<std::mutex> lock(FLock);
    ++FQueued;
    FFill = (FFill + 1) % Blocks;
    FFilled = 0;
    const bool wake = FHasherWaits && FQueued >= Half;
    if (FQueued < Blocks) {
        lock.unlock();
        if (wake)
            FWork.notify_one();
        return;
    }
    FCallerWaits = true;
    FRoom.wait(lock, [this] { return FQueued <= Blocks - Half; });
    FCallerWaits = false;
}

TSha256Digest TBackgroundHash::Final() {
    if (FThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FLastSize = FFilled;
            ++FQueued; // the last block, perhaps empty
            FClosed = true;
        }
        FWork.notify_one();
        FThread.join();
    }
    return FHash.Final();
}

void TBackgroundHash::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FQueued == 0) {
            FHasherWaits = true;
            FWork.wait(lock, [this] { return FQueued >= Half || FClosed; });
            FHasherWaits = false;
            if (FQueued == 0)
                return;
        }
        // The last block queued after the close holds FLastSize bytes; every other one is full.
        const std::size_t size = FClosed && FQueued == 1 ? FLastSize : BlockSize;
        const char* block = FRing.get() + FFirst * BlockSize;
        lock.unlock();
        FHash.Update(block, size);
        lock.lock();
        FFirst = (FFirst + 1) % Blocks;
        --FQueued;
        if (FCallerWaits && FQueued == Blocks - Half) {
            lock.unlock();
            FRoom.notify_one();
            lock.lock();
        }
    }
}

} // namespace tavik

#include "signing/BackgroundHash.h"

#include <algorithm>
#include <cstring>

namespace tavik {
namespace {

constexpr std::size_t BlockSize = 256 * 1024;
constexpr std::size_t Blocks = 8;
// A full ring lets the caller go on only once this many blocks are free again: each wait is a trip
// through the scheduler, which on a busy machine costs more than hashing a block.
constexpr std::size_t FreeToGoOn = Blocks / 2;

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
    FChanged.notify_all();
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

// Hands the filled block to the thread and waits, when the ring is full, until enough are free again.
void TBackgroundHash::Queue() {
    std::unique_lock<std::mutex> lock(FLock);
    ++FQueued;
    FFill = (FFill + 1) % Blocks;
    FFilled = 0;
    if (FHasherWaits)
        FChanged.notify_all();
    if (FQueued < Blocks)
        return;
    FCallerWaits = true;
    FChanged.wait(lock, [this] { return FQueued <= Blocks - FreeToGoOn; });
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
        FChanged.notify_all();
        FThread.join();
    }
    return FHash.Final();
}

void TBackgroundHash::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FHasherWaits = true;
        FChanged.wait(lock, [this] { return FQueued > 0 || FClosed; });
        FHasherWaits = false;
        if (FQueued == 0)
            return;
        // The last block queued after the close holds FLastSize bytes; every other one is full.
        const std::size_t size = FClosed && FQueued == 1 ? FLastSize : BlockSize;
        const char* block = FRing.get() + FFirst * BlockSize;
        lock.unlock();
        FHash.Update(block, size);
        lock.lock();
        FFirst = (FFirst + 1) % Blocks;
        --FQueued;
        if (FCallerWaits && FQueued <= Blocks - FreeToGoOn)
            FChanged.notify_all();
    }
}

} // namespace tavik

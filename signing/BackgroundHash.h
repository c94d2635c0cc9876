// SHA-256 of a stream, computed on a second thread so that hashing overlaps receiving and writing.
// Memory stays flat: a small ring of blocks, allocated once. A stream that ends within its first block
// is hashed on the caller's thread and starts no thread at all (most package files are small).
#pragma once

#include "signing/Sha256.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace tavik {

class TBackgroundHash {
public:
    // The ring: 8 MiB, taken once a stream outgrows its first block. Blocks of 1 MiB measured faster than
    // 256 KiB ones on a busy machine (fewer hand-overs between the threads).
    static constexpr std::size_t BlockSize = 1024 * 1024;
    static constexpr std::size_t Blocks = 8;

    TBackgroundHash();
    // Stops the thread; a hash not finished is dropped.
    ~TBackgroundHash();
    TBackgroundHash(const TBackgroundHash&) = delete;
    TBackgroundHash& operator=(const TBackgroundHash&) = delete;

    // Hashes the bytes in this order, as copies: data may change once this returns. Waits while every
    // block of the ring is still to be hashed.
    void Update(const char* data, std::size_t size);
    // Waits for every byte to be hashed. Once only.
    TSha256Digest Final();

private:
    void Start();
    void Queue();
    void Run();

    TSha256 FHash; // the caller's until the thread starts, then the thread's alone until it has ended
    std::size_t FInline = 0; // bytes hashed on the caller's thread before the thread started
    std::unique_ptr<char[]> FRing;
    std::size_t FFill = 0;   // the block being filled, the one after the queued ones
    std::size_t FFilled = 0; // its bytes

    std::mutex FLock;
    std::condition_variable FWork; // the thread's: blocks to hash, or the end
    std::condition_variable FRoom; // the caller's: free blocks
    std::size_t FFirst = 0;        // the oldest queued block, the one the thread hashes
    std::size_t FQueued = 0;       // blocks waiting or being hashed
    std::size_t FLastSize = 0;     // the size of the final block, once FClosed
    bool FClosed = false;
    bool FHasherWaits = false; // for a queued block
    bool FCallerWaits = false; // for free blocks
    std::thread FThread;
};

} // namespace tavik

// SHA-256 of a stream, computed on a second thread so that hashing overlaps receiving (verify --deep).
#pragma once

#include "signing/Sha256.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tavik::publish {

class TBackgroundHash {
public:
    TBackgroundHash();
    // Stops the thread; a hash not finished is dropped.
    ~TBackgroundHash();
    TBackgroundHash(const TBackgroundHash&) = delete;
    TBackgroundHash& operator=(const TBackgroundHash&) = delete;

    // Copies the bytes; waits while a few blocks are still queued, so memory stays bounded.
    void Update(const char* data, std::size_t size);
    // Waits for every byte to be hashed. Once only.
    TSha256Digest Final();

private:
    void Queue(bool last);
    void Run();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::vector<char>> FQueued;
    std::vector<std::vector<char>> FSpare;
    std::vector<char> FFilling;
    bool FClosed = false;
    TSha256 FHash; // the thread's alone until it has ended
    std::thread FThread;
};

} // namespace tavik::publish

// make --out stores new chunks on a second thread: every chunk added is stored once, with its own bytes,
// in the order added, and a failure there stops make instead of leaving a chunk out.
#include "platform/Errors.h"
#include "publisher/ChunkQueue.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace tavik;
using tavik::publish::TChunkQueue;

namespace {

// Bytes that tell chunks apart: chunk n of size s.
std::vector<uint8_t> ChunkBytes(std::size_t n, std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(n * 31 + i * 7);
    return bytes;
}

} // namespace

TEST(ChunkQueue, StoresEveryChunkOnceWithItsBytesInTheOrderAdded) {
    struct TStored {
        std::string Path;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TStored> stored; // the queue's thread's until Drain returns
    TChunkQueue queue([&](const std::string& path, const uint8_t* data, std::size_t size) {
        if (stored.size() % 50 == 0) // a slow store now and then: the caller runs ahead and waits
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stored.push_back({path, std::vector<uint8_t>(data, data + size)});
        return static_cast<uint32_t>(size / 2 + stored.size());
    });
    // Two files' worth, each more than the queue holds at once, in sizes from 1 byte to past the budget.
    std::size_t n = 0;
    for (int file = 0; file < 2; ++file) {
        const std::size_t first = n;
        std::vector<uint8_t> buffer; // reused as the cutter reuses its block: the queue must copy
        for (std::size_t added = 0; added < 3 * TChunkQueue::MaxQueuedBytes; ++n) {
            const std::size_t size = n == 7 ? TChunkQueue::MaxQueuedBytes + 1 : 1 + (n * 7919) % 200000;
            buffer = ChunkBytes(n, size);
            queue.Add("chunk" + std::to_string(n), buffer.data(), buffer.size());
            std::fill(buffer.begin(), buffer.end(), 0xee);
            added += size;
        }
        const std::vector<uint32_t> sizes = queue.Drain();
        ASSERT_EQ(sizes.size(), n - first);
        ASSERT_EQ(stored.size(), n);
        for (std::size_t i = first; i < n; ++i) {
            EXPECT_EQ(stored[i].Path, "chunk" + std::to_string(i));
            EXPECT_EQ(stored[i].Bytes, ChunkBytes(i, stored[i].Bytes.size())) << i;
            EXPECT_EQ(sizes[i - first], stored[i].Bytes.size() / 2 + i + 1) << i;
        }
    }
}

TEST(ChunkQueue, AFailedStoreReachesTheCallerAndStopsTheRest) {
    std::size_t calls = 0;
    TChunkQueue queue([&](const std::string& path, const uint8_t*, std::size_t) -> uint32_t {
        ++calls;
        if (path == "chunk3")
            throw EFCreateError("Cannot create file \"chunk3\". No space left on device");
        return 1;
    });
    const std::vector<uint8_t> bytes(1000, 'x');
    try {
        for (int n = 0; n < 10; ++n)
            queue.Add("chunk" + std::to_string(n), bytes.data(), bytes.size());
        queue.Drain();
        FAIL() << "no failure reached the caller";
    } catch (const EFCreateError& error) {
        EXPECT_STREQ(error.what(), "Cannot create file \"chunk3\". No space left on device");
    }
    EXPECT_EQ(calls, 4u);
    EXPECT_THROW(queue.Add("chunk10", bytes.data(), bytes.size()), EFCreateError);
}

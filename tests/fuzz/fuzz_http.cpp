// The HTTP answer reader and the header date parser over any bytes a server might send.
// Input: byte 0 sets the largest piece one read hands out (0: as much as asked), byte 1 the body limit
// (high bit set: (byte & 0x7F) * 64 bytes, else none), byte 2 the read buffer (16 + byte * 64 bytes:
// 255 holds any input under -max_len whole, as the client's 256 KiB would; smaller ones reach the paths
// of a full buffer); the rest is what the server sends.
#include "FuzzCheck.h"
#include "net/HttpDate.h"
#include "net/HttpTransfer.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

using namespace tavik;

namespace {

// The answer bytes in pieces, as a socket would deliver them; pieces vary with the position.
class TFuzzSource : public THttpSource {
public:
    TFuzzSource(std::string_view bytes, std::size_t piece) : FBytes(bytes), FPiece(piece) {}
    std::size_t ReadSome(char* data, std::size_t size) override {
        std::size_t n = std::min(size, FBytes.size() - FOffset);
        if (FPiece != 0)
            n = std::min(n, 1 + (FOffset * 7 + FReads++) % FPiece);
        std::memcpy(data, FBytes.data() + FOffset, n);
        FOffset += n;
        return n;
    }

private:
    std::string_view FBytes;
    std::size_t FPiece, FOffset = 0, FReads = 0;
};

// Begin notices declare a length, progress counts up from 0 within it.
struct TNoticeCheck {
    int64_t Declared = -1, Since = 0;
    uint64_t Total = 0;

    void Begin(TWorkMode mode, int64_t length) {
        FUZZ_CHECK(mode == TWorkMode::wmRead);
        FUZZ_CHECK(length >= 0);
        Declared = length;
        Since = 0;
    }
    void Work(TWorkMode mode, int64_t count) {
        FUZZ_CHECK(mode == TWorkMode::wmRead);
        FUZZ_CHECK(Declared >= 0); // no progress before a begin notice
        FUZZ_CHECK(count > Since);
        FUZZ_CHECK(Declared == 0 || count <= Declared);
        Total += static_cast<uint64_t>(count - Since);
        Since = count;
    }
};

void CheckDate(std::string_view text) {
    if (const auto utc = ParseHttpDate(text)) {
        // Years 1..9999 with a zone of at most a day either way.
        FUZZ_CHECK(*utc >= -62135596800 - 86400 * 2 && *utc <= 253402300799 + 86400 * 2);
        HttpDateToLocal(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    CheckDate(bytes.substr(0, 128));

    const uint64_t limit =
        data[1] & 0x80 ? uint64_t{data[1] & 0x7Fu} * 64 : std::numeric_limits<uint64_t>::max();
    TFuzzSource source(bytes, data[0]);
    TStringSink sink;
    TNoticeCheck check;
    THttpNotices notices{[&](TWorkMode m, int64_t n) { check.Begin(m, n); },
                         [&](TWorkMode m, int64_t n) { check.Work(m, n); }};
    THttpAnswer answer;
    bool completed = false;
    try {
        ReceiveAnswer(source, sink, notices, limit, answer, 16 + std::size_t{data[2]} * 64);
        completed = true;
    } catch (const Exception&) {
        // A malformed or cut answer: expected.
    }
    FUZZ_CHECK(sink.Text.size() <= limit);
    FUZZ_CHECK(sink.Text.size() <= bytes.size());
    const bool success = answer.Status >= 200 && answer.Status <= 299;
    FUZZ_CHECK(success || sink.Text.empty());
    FUZZ_CHECK(!success || check.Total == sink.Text.size());
    // Any three digits make a status, "000" too: such an answer is no success and is reported as it came.
    if (completed)
        FUZZ_CHECK(answer.Status >= 0 && answer.Status <= 999 && answer.StatusLine.rfind("HTTP/", 0) == 0);
    return 0;
}

// Reads one HTTP answer from any byte source: the socket in the client, memory in tests and fuzz targets
// (a fuzz target implements THttpSource over its input and calls ReceiveAnswer with a TStringSink).
#pragma once

#include "net/Http.h"
#include "platform/FileTimes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavik {

// Where the bytes of an answer come from.
class THttpSource {
public:
    virtual ~THttpSource() = default;
    // Reads up to size bytes into data; returns 0 once the peer has closed. Throws EIdSocketError.
    virtual std::size_t ReadSome(char* data, std::size_t size) = 0;
};

struct THttpNotices {
    std::function<void(TWorkMode, int64_t)> OnWorkBegin;
    std::function<void(TWorkMode, int64_t)> OnWork;
};

// What is known of an answer; filled as far as the reading got.
struct THttpAnswer {
    int Status = 0;
    std::string StatusLine; // "HTTP/1.1 404 Not Found"
    TLocalDateTime Date, LastModified;
    // As received, for a request that goes on from where an earlier one was cut.
    std::string ETag, LastModifiedText, ContentRange;
    std::optional<uint64_t> Length; // the body's length, when the header declares it
    bool KeepAlive = false;         // the connection may carry the next request
};

// The most bytes of an answer held unparsed at once; a start line and header (at most 64 KiB) fit in it.
inline constexpr std::size_t AnswerBufferSize = 256 * 1024;

// Reads the answer to one GET: interim 1xx answers are skipped, a 2xx body goes to sink, any other body
// is read and dropped (or, beyond maxBodySize or the manifest's size limit, left unread with KeepAlive
// false). Raises the notices; an exception from the sink or a notice handler propagates. Throws
// EIdSocketError for a malformed or cut answer, a connection closed before any byte, a header or chunk
// line that does not fit in bufferSize bytes, and a 2xx body longer than maxBodySize. The status itself
// is never thrown here. A smaller buffer is for fuzz targets, which read many small answers.
void ReceiveAnswer(THttpSource& source, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
                   THttpAnswer& answer, std::size_t bufferSize = AnswerBufferSize);

} // namespace tavik

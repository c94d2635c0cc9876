// Unpacking one gzip copy as a stream: bounded memory, bounded output.
#pragma once

#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavik::unpack {

// A copy that must not become its file; the message says why ("not a gzip file", "truncated", ...).
class EDamagedCopy : public Exception {
public:
    using Exception::Exception;
};

// Reads up to size bytes into data; 0 at the end.
using TCopySource = std::function<std::size_t(char* data, std::size_t size)>;
using TContentSink = std::function<void(const char* data, std::size_t size)>;

// Reads the whole input as exactly one gzip member and hands its content to sink in blocks. Throws
// EDamagedCopy when the input is empty or not gzip, ends early, fails its CRC or length check, goes on after
// the member (more data, or a second member: the publisher's tool writes one), or unpacks to more than limit
// bytes (then no more than limit bytes were handed over). Errors of the input and of the sink pass through.
void InflateGzip(const TCopySource& input, uint64_t limit, const TContentSink& sink);

} // namespace tavik::unpack

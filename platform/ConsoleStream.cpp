/*
 * Collects a standard stream's text in a 64 KiB buffer and hands it to the sink when the buffer
 * fills, on a flush and at destruction. The sink may leave a tail untaken, such as half a
 * character, which Drain keeps in front of the text that follows.
 */
#include "platform/ConsoleStream.h"

#include <cstring>

namespace tavik {

TConsoleBuffer::TConsoleBuffer(std::unique_ptr<TStdSink> sink) : FSink(std::move(sink)), FBuffer(64 * 1024) {
    setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
}

TConsoleBuffer::~TConsoleBuffer() {
    try {
        Drain(true);
    } catch (...) {
    }
}

TConsoleBuffer::int_type TConsoleBuffer::overflow(int_type c) {
    if (!Drain(false))
        return traits_type::eof();
    // Called with eof there is no character to store, only the flush, and success must be a value
    // other than eof.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (pptr() == epptr()) // a console kept a whole buffer back: no character is that long
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int TConsoleBuffer::sync() {
    // A tail the sink kept back still counts as success.
    return Drain(false) ? 0 : -1;
}

// Writes the buffer; what the sink did not take moves to its start.
bool TConsoleBuffer::Drain(bool last) {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    std::size_t taken = 0;
    try {
        taken = size == 0 ? 0 : FSink->Write(pbase(), size, last);
    } catch (...) {
        // Drops the text that failed, so the buffer has room again and the next drain does not
        // retry it.
        setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
        return false;
    }
    std::memmove(FBuffer.data(), pbase() + taken, size - taken);
    setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
    pbump(static_cast<int>(size - taken));
    return true;
}

TConsoleStream::TConsoleStream(TStdStream which) : std::ostream(&FBuffer), FBuffer(OpenStdSink(which)) {
    if (which == TStdStream::Error)
        setf(std::ios::unitbuf);
}

} // namespace tavik

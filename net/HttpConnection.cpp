/*
 * Carries the bytes of one HTTP connection over a non-blocking TCP socket. Send and ReadSome try
 * the socket first and call Wait only when it would block; Wait and the connect go through RunFor,
 * which turns an asynchronous operation into a call with a time limit. BeginExchange has to come
 * before each request, because it resets the counts that CountReceived keeps and that the client
 * consults before it retries.
 */
#include "net/HttpConnection.h"

#include "net/Limits.h"
#include "platform/Errors.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tavik {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The socket is non-blocking; every wait runs the context for at most the idle limit, which keeps the
// limit on every OS without a system call of our own.
struct THttpConnection::TSocket {
    asio::io_context Context;
    tcp::socket Socket{Context};

    // Runs one asynchronous operation to its end or until the timeout; false on timeout (then cancelled).
    template <typename Start>
    bool RunFor(std::chrono::milliseconds timeout, boost::system::error_code& ec, Start start) {
        bool done = false;
        start([&](const boost::system::error_code& result, auto&&...) {
            done = true;
            ec = result;
        });
        // A context that ran out of work stays stopped, and run_for would return at once without
        // this.
        Context.restart();
        Context.run_for(timeout);
        if (done)
            return true;
        boost::system::error_code ignored;
        Socket.cancel(ignored);
        Context.restart();
        // The handler holds references to done and ec, so it has to run before this frame ends. An
        // operation that completes in this last moment still counts as timed out.
        Context.run(); // collects the cancelled operation
        return false;
    }
};

THttpConnection::THttpConnection(const std::string& host, uint16_t port,
                                 std::chrono::milliseconds idleTimeout)
    : FSocket(std::make_unique<TSocket>()), FPeer(host + ":" + std::to_string(port)),
      FIdleTimeout(idleTimeout) {
    boost::system::error_code ec;
    tcp::resolver resolver(FSocket->Context);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
    if (ec)
        throw EIdSocketError("Cannot resolve host " + host + ": " + ec.message());
    // Stays as the message when the resolver returns an empty list. Otherwise it holds the failure
    // of the last address tried, and empty means connected.
    std::string failure = "no address";
    for (const auto& entry : endpoints) {
        // async_connect opens a closed socket with the protocol of its endpoint, so an IPv4
        // address can follow a failed IPv6 one.
        FSocket->Socket.close(ec);
        // A connect bounded by the idle limit.
        const bool answered = FSocket->RunFor(FIdleTimeout, ec, [&](auto handler) {
            FSocket->Socket.async_connect(entry.endpoint(), handler);
        });
        if (!answered)
            failure = "no answer for " + DurationText(FIdleTimeout);
        else
            failure = ec ? ec.message() : std::string();
        if (failure.empty())
            break;
    }
    if (!failure.empty())
        throw EIdSocketError("Cannot connect to " + FPeer + ": " + failure);
    // Send, ReadSome and IsStale rely on this: would_block is what leads the first two to Wait,
    // and what tells the third that the line is quiet.
    FSocket->Socket.non_blocking(true, ec);
    if (ec)
        throw EIdSocketError("Cannot connect to " + FPeer + ": " + ec.message());
    FSocket->Socket.set_option(tcp::no_delay(true), ec);
}

THttpConnection::~THttpConnection() = default;

void THttpConnection::Wait(bool reading, const char* what) {
    boost::system::error_code ec;
    const auto kind = reading ? tcp::socket::wait_read : tcp::socket::wait_write;
    if (FSocket->RunFor(FIdleTimeout, ec, [&](auto handler) { FSocket->Socket.async_wait(kind, handler); })) {
        if (ec)
            throw EIdSocketError(std::string("Socket wait failed: ") + ec.message());
        return;
    }
    // Set before the throw because Exchange does not retry a request that timed out, even on a
    // kept connection.
    FTimedOut = true;
    const std::string how = reading ? " timed out: no data from " : " timed out: no progress to ";
    throw EIdSocketError(what + how + FPeer + " for " + DurationText(FIdleTimeout));
}

// A partial send drops what went out and loops for the rest; an interrupted call is simply
// repeated. Each Wait gets the full idle limit again.
void THttpConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        boost::system::error_code ec;
        // Asio sends without raising SIGPIPE on a closed peer.
        const std::size_t n = FSocket->Socket.send(asio::buffer(bytes.data(), bytes.size()), 0, ec);
        if (!ec)
            bytes.remove_prefix(n);
        else if (ec == asio::error::would_block || ec == asio::error::try_again)
            Wait(false, "Send");
        else if (ec != asio::error::interrupted)
            throw EIdSocketError("Cannot send to " + FPeer + ": " + ec.message());
    }
}

// Returns 0 for end of stream, so size must not be 0: an empty read would look like a closed peer.
std::size_t THttpConnection::ReadSome(char* data, std::size_t size) {
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = FSocket->Socket.receive(asio::buffer(data, size), 0, ec);
        if (!ec || ec == asio::error::eof) {
            CountReceived(ec ? 0 : n);
            return ec ? 0 : n;
        }
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            Wait(true, "Read");
        else if (ec != asio::error::interrupted)
            throw EIdSocketError("Cannot receive from " + FPeer + ": " + ec.message());
    }
}

// A peek that neither blocks nor consumes: anything at all, an end of stream or an error means stale.
bool THttpConnection::IsStale() const {
    char byte = 0;
    boost::system::error_code ec;
    FSocket->Socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
    return ec != asio::error::would_block && ec != asio::error::try_again;
}

// The rate is checked only when a read returns; complete silence is left to Wait. With an idle
// limit of 10 s and a minimum of 1000 bytes, a read 12 s into the window that brings its total to
// 900 throws, while a total of 1000 opens a new window. A minimum of 0 turns the check off.
void THttpConnection::CountReceived(std::size_t bytes) {
    FReceived += bytes;
    FWindowBytes += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - FWindowStart < FIdleTimeout)
        return;
    if (FWindowBytes < FMinimumBytesPerWindow) {
        FTimedOut = true;
        throw EIdSocketError("Read too slow: fewer than " + std::to_string(FMinimumBytesPerWindow) +
                             " bytes from " + FPeer + " in " + DurationText(FIdleTimeout));
    }
    FWindowStart = now;
    FWindowBytes = 0;
}

// Runs for kept connections too, so that Received() == 0 means no byte of this answer has come.
// The first window starts here, before the request is sent.
void THttpConnection::BeginExchange(std::chrono::milliseconds idleTimeout, uint64_t minimumBytesPerWindow) {
    FIdleTimeout = idleTimeout;
    FMinimumBytesPerWindow = minimumBytesPerWindow;
    FReceived = 0;
    FWindowBytes = 0;
    FWindowStart = std::chrono::steady_clock::now();
    FTimedOut = false;
}

} // namespace tavik

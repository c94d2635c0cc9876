#include "net/HttpConnection.h"

#include "platform/Errors.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace tavik {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " seconds";
    return std::to_string(duration.count()) + " milliseconds";
}

int PollTimeout(std::chrono::milliseconds duration) {
    return duration.count() > INT32_MAX ? INT32_MAX : static_cast<int>(duration.count());
}

// Waits for events on fd; false on timeout. Throws on a poll failure.
bool PollFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, PollTimeout(timeout));
        if (result >= 0)
            return result > 0;
        if (errno != EINTR)
            throw EIdSocketError(std::string("Socket wait failed: ") + std::strerror(errno));
    }
}

} // namespace

struct THttpConnection::TSocket {
    asio::io_context Context;
    tcp::socket Socket{Context};
    int Fd() { return Socket.native_handle(); }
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
    std::string failure = "no address";
    for (const auto& entry : endpoints) {
        FSocket->Socket.close(ec);
        FSocket->Socket.open(entry.endpoint().protocol(), ec);
        if (ec || (FSocket->Socket.non_blocking(true, ec), ec)) {
            failure = ec.message();
            continue;
        }
        // A non-blocking connect, so that the idle limit bounds it.
        if (::connect(FSocket->Fd(), entry.endpoint().data(), entry.endpoint().size()) == 0)
            failure.clear();
        else if (errno != EINPROGRESS)
            failure = std::strerror(errno);
        else if (!PollFor(FSocket->Fd(), POLLOUT, FIdleTimeout))
            failure = "no answer for " + DurationText(FIdleTimeout);
        else {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(FSocket->Fd(), SOL_SOCKET, SO_ERROR, &error, &length);
            failure = error == 0 ? std::string() : std::strerror(error);
        }
        if (failure.empty())
            break;
    }
    if (!failure.empty())
        throw EIdSocketError("Cannot connect to " + FPeer + ": " + failure);
    const int on = 1;
    setsockopt(FSocket->Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

THttpConnection::~THttpConnection() = default;

void THttpConnection::Wait(short events, const char* what) {
    if (PollFor(FSocket->Fd(), events, FIdleTimeout))
        return;
    FTimedOut = true;
    const std::string how = events == POLLIN ? " timed out: no data from " : " timed out: no progress to ";
    throw EIdSocketError(what + how + FPeer + " for " + DurationText(FIdleTimeout));
}

void THttpConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(FSocket->Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            Wait(POLLOUT, "Send");
        else if (errno != EINTR)
            throw EIdSocketError("Cannot send to " + FPeer + ": " + std::strerror(errno));
    }
}

std::size_t THttpConnection::ReadSome(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(FSocket->Fd(), data, size, 0);
        if (n >= 0) {
            CountReceived(static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            Wait(POLLIN, "Read");
        else if (errno != EINTR)
            throw EIdSocketError("Cannot receive from " + FPeer + ": " + std::strerror(errno));
    }
}

bool THttpConnection::IsStale() const {
    pollfd entry{FSocket->Socket.native_handle(), POLLIN, 0};
    return ::poll(&entry, 1, 0) != 0;
}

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

void THttpConnection::BeginExchange(std::chrono::milliseconds idleTimeout, uint64_t minimumBytesPerWindow) {
    FIdleTimeout = idleTimeout;
    FMinimumBytesPerWindow = minimumBytesPerWindow;
    FReceived = 0;
    FWindowBytes = 0;
    FWindowStart = std::chrono::steady_clock::now();
    FTimedOut = false;
}

} // namespace tavik

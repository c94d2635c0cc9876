// One TCP connection of the HTTP client. Every wait (connect, send, receive) is bounded by the idle limit.
#pragma once

#include "net/HttpTransfer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavik {

class THttpConnection : public THttpSource {
public:
    // Resolves and connects; throws EIdSocketError with the cause and the peer.
    THttpConnection(const std::string& host, uint16_t port, std::chrono::milliseconds idleTimeout);
    ~THttpConnection() override;
    THttpConnection(const THttpConnection&) = delete;
    THttpConnection& operator=(const THttpConnection&) = delete;

    void Send(std::string_view bytes);
    std::size_t ReadSome(char* data, std::size_t size) override;

    // True when the peer has closed, or sent something unasked: the connection cannot carry a request.
    bool IsStale() const;
    // Starts a new exchange: the counters below refer to it. Receiving fails when fewer than
    // minimumBytesPerWindow bytes arrive within one idle-timeout window.
    void BeginExchange(std::chrono::milliseconds idleTimeout, uint64_t minimumBytesPerWindow);
    uint64_t Received() const { return FReceived; }
    bool TimedOut() const { return FTimedOut; }

private:
    struct TSocket;
    // Waits until the socket can be read (or written); throws EIdSocketError after the idle limit.
    void Wait(bool reading, const char* what);
    void CountReceived(std::size_t bytes);
    std::unique_ptr<TSocket> FSocket;
    std::string FPeer; // "host:port" for messages
    std::chrono::milliseconds FIdleTimeout;
    uint64_t FReceived = 0;
    uint64_t FMinimumBytesPerWindow = 0;
    uint64_t FWindowBytes = 0;
    std::chrono::steady_clock::time_point FWindowStart;
    bool FTimedOut = false;
};

} // namespace tavik

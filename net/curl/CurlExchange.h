// The callbacks of one libcurl transfer: the answer's header into THttpAnswer, a final 2xx body into the
// sink, the notices on the calling thread, the idle limits. Exceptions cannot cross libcurl, so the first
// one is kept and rethrown by the caller once the transfer has stopped.
#pragma once

#include "net/HttpTransfer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tavik {

class TCurlExchange {
public:
    TCurlExchange(THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize, THttpAnswer& answer,
                  std::chrono::milliseconds idleTimeout, uint64_t minimumBytesPerWindow, std::string peer);
    TCurlExchange(const TCurlExchange&) = delete;
    TCurlExchange& operator=(const TCurlExchange&) = delete;

    // Points the handle's callbacks at this exchange.
    void Attach(CURL* easy);

    std::exception_ptr Failure;
    // Asked before a piece of a 2xx body is taken; false pauses the transfer (held by the owner's pacing,
    // which is not idleness).
    std::function<bool(std::size_t)> Gate;
    bool Held = false;
    // The answer is a redirect to follow (to Location); its body was dropped.
    bool Redirected = false;
    std::string Location;
    // A redirect's or an error answer's body passed its limit and was left unread on purpose.
    bool Abandoned = false;
    uint64_t BodyBytes = 0;
    std::optional<uint64_t> DeclaredLength;

private:
    static size_t OnHeader(char* data, size_t, size_t size, void* self);
    static size_t OnBody(char* data, size_t, size_t size, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t);

    void Header(std::string line);
    void EndOfHeader();
    void Field(const std::string& name, const std::string& value);
    bool Admit(uint64_t bytes);
    void Body(const char* data, size_t size);
    void Watch(uint64_t received);
    bool ToSink() const { return FAnswer.Status >= 200 && FAnswer.Status <= 299; }

    THttpSink& FSink;
    const THttpNotices& FNotices;
    const uint64_t FMaxBodySize;
    THttpAnswer& FAnswer;
    const std::chrono::milliseconds FIdleTimeout;
    const uint64_t FMinimumBytesPerWindow;
    const std::string FPeer;
    bool FHeaderDone = false, FHasLocation = false, FSeenDate = false, FSeenLastModified = false;
    uint64_t FReceived = 0, FWindowBytes = 0;
    std::chrono::steady_clock::time_point FLastByte, FWindowStart;
};

} // namespace tavik

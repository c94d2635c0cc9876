// One GET on one easy handle, redirects followed one step at a time, as the part of TIdHTTP::Get that
// never waits: the same request runs alone (curl_easy_perform) or beside others (curl_multi).
#pragma once

#include "net/HttpTransfer.h"
#include "net/Redirects.h"
#include "net/curl/CurlEasy.h"
#include "net/curl/CurlExchange.h"
#include "net/curl/CurlServerCheck.h"
#include "platform/SystemProxy.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

class TCurlGet {
public:
    // Sets the handle's lasting options: the certificate checks stay libcurl's defaults.
    explicit TCurlGet(CURL* easy);
    TCurlGet(const TCurlGet&) = delete;
    TCurlGet& operator=(const TCurlGet&) = delete;

    // Sets the handle up for the first request of a GET of url into sink. Throws EIdException for URLs
    // it cannot serve. sink and notices must outlive the GET.
    void Begin(const std::string& url, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
               const std::string& extraHeaders, std::chrono::milliseconds idleTimeout,
               uint64_t minimumBytesPerWindow);
    // After the handle's request ended with code: true when the GET is over with a 2xx answer, false when
    // a redirect set the handle up for the next request. Throws as TIdHTTP::Get does (the answer so far
    // stays readable).
    bool Conclude(CURLcode code);

    const THttpAnswer& Answer() const { return FAnswer; }
    const std::vector<std::string>& Urls() const;

    // Asked before each piece of a body reaches the sink; false holds the transfer (libcurl's pause)
    // until the owner lets it go on.
    std::function<bool(std::size_t)> Gate;
    // The last piece was held back by Gate.
    bool Held() const { return FExchange && FExchange->Held; }
    void Release() {
        if (FExchange)
            FExchange->Held = false;
    }

private:
    void Prepare();
    void GoStraight();
    bool GoBack();

    CURL* FEasy;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
    THttpSink* FSink = nullptr;
    const THttpNotices* FNotices = nullptr;
    uint64_t FMaxBodySize = 0;
    std::chrono::milliseconds FIdleTimeout{0};
    uint64_t FMinimumBytesPerWindow = 0;
    std::unique_ptr<TCurlHeaders> FHeaders;
    std::optional<TRedirectChain> FChain;
    bool FShortcut = false; // the chain's second address is a remembered redirect, not an answer
    TProxyRoute FRoute;
    THttpAnswer FAnswer;
    std::unique_ptr<TCurlExchange> FExchange;
    std::unique_ptr<TCurlServerCheck> FServerCheck;
};

} // namespace tavik

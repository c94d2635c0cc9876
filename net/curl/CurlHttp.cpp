// TIdHTTP over libcurl: the signed mode's transport. One easy handle per client, so libcurl's connection
// cache keeps connections alive from one file to the next; each request is a TCurlGet run to its end.
#include "net/Http.h"

#include "net/HttpTransfer.h"
#include "net/Limits.h"
#include "net/RatePacer.h"
#include "net/curl/CurlEasy.h"
#include "net/curl/CurlGet.h"

#include <thread>

namespace tavik {

struct TIdHTTP::TImpl {
    TCurlEasy Easy;
    TCurlGet Request{Easy.Get()};
    std::chrono::milliseconds IdleTimeout = DefaultIdleTimeout();
    uint64_t MinimumBytesPerWindow = DefaultMinimumBytesPerWindow();
    TLocalDateTime Date, LastModified;
    int Status = 0;
    std::vector<std::string> Urls;
    TRatePacer Pacer{0};

    void Get(const std::string& url, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
             const std::string& extraHeaders) {
        Request.Begin(url, sink, notices, maxBodySize, extraHeaders, IdleTimeout, MinimumBytesPerWindow);
        Urls = Request.Urls();
        for (;;) {
            const CURLcode code = curl_easy_perform(Easy.Get());
            const bool done = Request.Conclude(code);
            Urls = Request.Urls();
            if (done)
                return;
        }
    }
};

TIdHTTP::TIdHTTP() : FImpl(std::make_unique<TImpl>()) {}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, THttpSink& sink, uint64_t maxBodySize,
                  const std::string& extraHeaders) {
    FImpl->Date = FImpl->LastModified = TLocalDateTime{};
    FImpl->Status = 0;
    FImpl->Urls = {url};
    const THttpNotices notices{OnWorkBegin, OnWork};
    struct TKeepAnswer {
        TImpl& Impl;
        ~TKeepAnswer() {
            const THttpAnswer& answer = Impl.Request.Answer();
            Impl.Date = answer.Date;
            Impl.LastModified = answer.LastModified;
            Impl.Status = answer.Status;
        }
    } keep{*FImpl};
    FImpl->Get(url, sink, notices, maxBodySize, extraHeaders);
}

int TIdHTTP::Status() const {
    return FImpl->Status;
}

const std::vector<std::string>& TIdHTTP::Urls() const {
    return FImpl->Urls;
}

TLocalDateTime TIdHTTP::ResponseDate() const {
    return FImpl->Date;
}

TLocalDateTime TIdHTTP::LastModified() const {
    return FImpl->LastModified;
}

void TIdHTTP::SetIdleTimeout(std::chrono::milliseconds timeout) {
    FImpl->IdleTimeout = timeout;
}

void TIdHTTP::SetMinimumBytesPerWindow(uint64_t bytes) {
    FImpl->MinimumBytesPerWindow = bytes;
}

void TIdHTTP::SetMaxBytesPerSecond(uint64_t bytesPerSecond) {
    FImpl->Pacer = TRatePacer(bytesPerSecond);
    if (!FImpl->Pacer.Limited()) {
        FImpl->Request.Gate = nullptr;
        return;
    }
    // One transfer at a time: waiting in the body's callback holds it, and the server with it.
    FImpl->Request.Gate = [&pacer = FImpl->Pacer](std::size_t bytes) {
        while (!pacer.Take(bytes))
            std::this_thread::sleep_for(pacer.Wait());
        return true;
    };
}

} // namespace tavik

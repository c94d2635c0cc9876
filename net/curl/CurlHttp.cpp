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
    explicit TImpl(TIdHTTP& owner) : Owner(owner) {}
    TIdHTTP& Owner; // its settings, and the addresses a GET went through
    TCurlEasy Easy;
    TCurlGet Request{Easy.Get()};
    TRatePacer Pacer{0};

    void Get(const std::string& url, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
             const std::string& extraHeaders) {
        Request.Begin(url, sink, notices, maxBodySize, extraHeaders, Owner.FIdleTimeout,
                      Owner.FMinimumBytesPerWindow);
        Owner.FUrls = Request.Urls();
        for (;;) {
            const CURLcode code = curl_easy_perform(Easy.Get());
            const bool done = Request.Conclude(code);
            Owner.FUrls = Request.Urls();
            if (done)
                return;
        }
    }
};

TIdHTTP::TIdHTTP() : FImpl(std::make_unique<TImpl>(*this)) {}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, THttpSink& sink, uint64_t maxBodySize,
                  const std::string& extraHeaders) {
    StartGet(url);
    const THttpNotices notices{OnWorkBegin, OnWork};
    struct TKeepAnswer {
        TIdHTTP& Http;
        ~TKeepAnswer() { Http.KeepAnswer(Http.FImpl->Request.Answer()); }
    } keep{*this};
    FImpl->Get(url, sink, notices, maxBodySize, extraHeaders);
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

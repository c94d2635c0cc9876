// The part of TIdHTTP that is the same whichever transport carries it.
#include "net/Http.h"

#include "net/HttpTransfer.h"

namespace tavik {

// Get calls this before it splits the URL, so a call that fails early reports status 0 and zero
// dates, not those of the answer before.
void TIdHTTP::StartGet(const std::string& url) {
    FDate = FLastModified = TLocalDateTime{};
    FStatus = 0;
    FUrls = {url};
}

// Also called when the exchange throws, so a body cut short still leaves the status and dates that
// had arrived.
void TIdHTTP::KeepAnswer(const THttpAnswer& answer) {
    FDate = answer.Date;
    FLastModified = answer.LastModified;
    FStatus = answer.Status;
}

int TIdHTTP::Status() const {
    return FStatus;
}

const std::vector<std::string>& TIdHTTP::Urls() const {
    return FUrls;
}

TLocalDateTime TIdHTTP::ResponseDate() const {
    return FDate;
}

TLocalDateTime TIdHTTP::LastModified() const {
    return FLastModified;
}

void TIdHTTP::SetIdleTimeout(std::chrono::milliseconds timeout) {
    FIdleTimeout = timeout;
}

void TIdHTTP::SetMinimumBytesPerWindow(uint64_t bytes) {
    FMinimumBytesPerWindow = bytes;
}

} // namespace tavik

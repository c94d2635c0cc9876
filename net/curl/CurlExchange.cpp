#include "net/curl/CurlExchange.h"

#include "net/HttpDate.h"
#include "net/Limits.h"
#include "net/Redirects.h"
#include "platform/Errors.h"

#include <algorithm>
#include <charconv>

namespace tavik {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

// A stopped transfer: libcurl takes any count other than the one it gave as an error.
constexpr size_t Stop = 0;

} // namespace

TCurlExchange::TCurlExchange(THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
                             THttpAnswer& answer, std::chrono::milliseconds idleTimeout,
                             uint64_t minimumBytesPerWindow, std::string peer)
    : FSink(sink), FNotices(notices), FMaxBodySize(maxBodySize), FAnswer(answer), FIdleTimeout(idleTimeout),
      FMinimumBytesPerWindow(minimumBytesPerWindow), FPeer(std::move(peer)),
      FLastByte(std::chrono::steady_clock::now()), FWindowStart(FLastByte) {}

void TCurlExchange::Attach(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TCurlExchange::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TCurlExchange::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TCurlExchange::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

size_t TCurlExchange::OnHeader(char* data, size_t, size_t size, void* self) {
    auto& exchange = *static_cast<TCurlExchange*>(self);
    try {
        exchange.Header(std::string(data, size));
        // A redirect that declares a longer body than is ever read is left at its header.
        return exchange.Redirected && exchange.Abandoned ? Stop : size;
    } catch (...) {
        exchange.Failure = std::current_exception();
        return Stop;
    }
}

size_t TCurlExchange::OnBody(char* data, size_t, size_t size, void* self) {
    auto& exchange = *static_cast<TCurlExchange*>(self);
    if (exchange.Gate && exchange.FHeaderDone && exchange.ToSink() && !exchange.Gate(size)) {
        exchange.Held = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        exchange.Body(data, size);
        return exchange.Abandoned ? Stop : size;
    } catch (...) {
        exchange.Failure = std::current_exception();
        return Stop;
    }
}

int TCurlExchange::OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<TCurlExchange*>(self);
    try {
        exchange.Watch(static_cast<uint64_t>(received));
        return 0;
    } catch (...) {
        exchange.Failure = std::current_exception();
        return 1;
    }
}

// Every status line starts a new answer: interim 1xx ones and each redirect's are left behind.
void TCurlExchange::Header(std::string line) {
    FLastByte = std::chrono::steady_clock::now();
    if (line.rfind("HTTP/", 0) == 0) {
        FAnswer = THttpAnswer{};
        FHeaderDone = FHasLocation = FSeenDate = FSeenLastModified = Redirected = Abandoned = false;
        BodyBytes = 0;
        DeclaredLength.reset();
        Location.clear();
        FAnswer.StatusLine = Trim(line);
        const std::size_t blank = FAnswer.StatusLine.find(' ');
        if (blank != std::string::npos) {
            const char* digits = FAnswer.StatusLine.data() + blank + 1;
            std::from_chars(digits, digits + std::min<std::size_t>(3, FAnswer.StatusLine.size() - blank - 1),
                            FAnswer.Status);
        }
        return;
    }
    if (Trim(line).empty()) {
        EndOfHeader();
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos)
        Field(Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
}

void TCurlExchange::Field(const std::string& name, const std::string& value) {
    if (name == "date" && !FSeenDate) {
        FSeenDate = true;
        FAnswer.Date = HttpDateToLocal(value);
    } else if (name == "last-modified" && !FSeenLastModified) {
        FSeenLastModified = true;
        FAnswer.LastModified = HttpDateToLocal(value);
        FAnswer.LastModifiedText = value;
    } else if (name == "etag" && FAnswer.ETag.empty()) {
        FAnswer.ETag = value;
    } else if (name == "content-range" && FAnswer.ContentRange.empty()) {
        FAnswer.ContentRange = value;
    } else if (name == "location" && !value.empty() && !FHasLocation) {
        FHasLocation = true;
        Location = value;
    } else if (name == "content-length" && !DeclaredLength) {
        uint64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size())
            DeclaredLength = length;
    }
}

void TCurlExchange::EndOfHeader() {
    if (FAnswer.Status / 100 == 1 || FHeaderDone)
        return;
    FHeaderDone = true;
    if (TRedirectChain::IsFollowed(FAnswer.Status) && FHasLocation) {
        Redirected = true;
        if (DeclaredLength)
            Admit(*DeclaredLength);
        return;
    }
    FAnswer.Length = DeclaredLength;
    if (ToSink())
        FSink.Start(FAnswer);
    if (DeclaredLength && !Admit(*DeclaredLength))
        return;
    if (FNotices.OnWorkBegin)
        FNotices.OnWorkBegin(TWorkMode::wmRead, static_cast<int64_t>(DeclaredLength.value_or(0)));
}

// False when the body would pass the limit: a 2xx body fails, any other is abandoned. Nobody reads a
// redirect's or an error's body, so a server sending one without end would hold the transfer for ever
// (bytes keep arriving, so no idle limit fires): it is read only as far as UnusedBodyLimit.
bool TCurlExchange::Admit(uint64_t bytes) {
    const uint64_t limit = ToSink() ? FMaxBodySize : std::min(FMaxBodySize, UnusedBodyLimit);
    if (bytes <= limit && BodyBytes <= limit - bytes)
        return true;
    if (ToSink())
        throw EIdAnswerTooLarge("Answer body larger than the limit of " + std::to_string(FMaxBodySize) +
                                " bytes");
    Abandoned = true;
    return false;
}

void TCurlExchange::Body(const char* data, size_t size) {
    if (!FHeaderDone || !Admit(size))
        return;
    BodyBytes += size;
    if (Redirected)
        return;
    if (ToSink())
        FSink.Write(data, size);
    if (FNotices.OnWork)
        FNotices.OnWork(TWorkMode::wmRead, static_cast<int64_t>(BodyBytes));
}

// The same limits as the plain transport's: no byte for the idle limit, or fewer than the minimum in one
// window of that length, fails the transfer.
void TCurlExchange::Watch(uint64_t received) {
    const auto now = std::chrono::steady_clock::now();
    if (Held) {
        FLastByte = FWindowStart = now;
        FWindowBytes = 0;
    }
    if (received > FReceived) {
        FWindowBytes += received - FReceived;
        FReceived = received;
        FLastByte = now;
    }
    if (now - FLastByte >= FIdleTimeout)
        throw EIdSocketError("Read timed out: no data from " + FPeer + " for " + DurationText(FIdleTimeout));
    if (now - FWindowStart < FIdleTimeout)
        return;
    if (FWindowBytes < FMinimumBytesPerWindow && FReceived > 0)
        throw EIdSocketError("Read too slow: fewer than " + std::to_string(FMinimumBytesPerWindow) +
                             " bytes from " + FPeer + " in " + DurationText(FIdleTimeout));
    FWindowStart = now;
    FWindowBytes = 0;
}

} // namespace tavik

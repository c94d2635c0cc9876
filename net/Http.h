// The HTTP client the update dialog downloads with: one GET at a time, kept-alive connections, notices on
// the calling thread while the body arrives, failures as exceptions. Two transports implement it and each
// program links one (net/CMakeLists.txt): the plain HTTP/1.1 one over Beast (Http.cpp: the keyless
// build's exact requests, no TLS, no redirect, no proxy) and the one over libcurl (curl/: https against
// the platform's trust store, redirects, the system's proxy) for programs built with trusted keys.
#pragma once

#include "net/Limits.h"
#include "platform/FileTimes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

enum class TWorkMode { wmRead, wmWrite };

class TDownloadCheck;
struct THttpAnswer;

// Where a body goes: a file, a string in tests.
class THttpSink {
public:
    virtual ~THttpSink() = default;
    // The header of a 2xx answer has arrived and its body follows; may throw to stop the transfer.
    virtual void Start(const THttpAnswer&) {}
    virtual void Write(const char* data, std::size_t size) = 0;
};

class TStringSink : public THttpSink {
public:
    void Write(const char* data, std::size_t size) override { Text.append(data, size); }
    std::string Text;
};

class TIdHTTP {
public:
    TIdHTTP();
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // Begin notice: the declared length of the body (or of one chunk), 0 when none is declared.
    std::function<void(TWorkMode, int64_t)> OnWorkBegin;
    // Progress notice: bytes written to the sink since the last begin notice.
    std::function<void(TWorkMode, int64_t)> OnWork;

    // GETs url and writes a 2xx body into sink. Throws EIdHTTPProtocolException (status line) for any
    // other status, EIdSocketError for transport failures, a short body, an idle transfer or a body
    // longer than maxBodySize, and EIdException for URLs it cannot serve.
    // extraHeaders: complete header lines sent after the usual ones (only the signed mode sends any).
    void Get(const std::string& url, THttpSink& sink,
             uint64_t maxBodySize = std::numeric_limits<uint64_t>::max(),
             const std::string& extraHeaders = "");
    // The status of the last answer (0 when none arrived).
    int Status() const;
    // The addresses the last Get went through: the URL asked for, then each one a redirect sent it on to
    // (only the signed mode's transport follows redirects).
    const std::vector<std::string>& Urls() const;

    // "Date" and "Last-Modified" of the last answer as local date-times; zero when absent.
    TLocalDateTime ResponseDate() const;
    TLocalDateTime LastModified() const;

    // No byte for this long fails the transfer.
    void SetIdleTimeout(std::chrono::milliseconds timeout);
    // Fewer bytes than this within one idle-timeout window fail the transfer.
    void SetMinimumBytesPerWindow(uint64_t bytes);
    // Bodies arrive at most this fast (0: no cap), paced as the download batch paces its transfers. Only
    // the signed mode's transport paces; the plain one, whose build has no cap, takes no notice.
    void SetMaxBytesPerSecond(uint64_t bytesPerSecond);

private:
    // What both transports keep alike (net/HttpClient.cpp): the settings, and what the last answer told.
    // Forgets the last answer for a GET of url.
    void StartGet(const std::string& url);
    // Keeps the date, time stamp and status of answer.
    void KeepAnswer(const THttpAnswer& answer);
    std::chrono::milliseconds FIdleTimeout = DefaultIdleTimeout();
    uint64_t FMinimumBytesPerWindow = DefaultMinimumBytesPerWindow();
    TLocalDateTime FDate, FLastModified;
    int FStatus = 0;
    std::vector<std::string> FUrls;

    struct TImpl; // each transport's own
    std::unique_ptr<TImpl> FImpl;
};

// GETs url into fileName: received under a temporary name beside it and renamed over it only when the
// transfer completed (the old file's permission bits kept), its last-write time set from "Last-Modified".
// Throws EFCreateError "Cannot create file \"%s\". %s" before any request when the file cannot be created,
// and the client's errors otherwise; a failed transfer leaves an existing fileName untouched. A check
// (net/DownloadCheck.h) sees the body first and may refuse it, which fails the transfer the same way.
void DownloadToFile(TIdHTTP& http, const std::string& url, const std::string& fileName,
                    uint64_t maxBodySize = std::numeric_limits<uint64_t>::max(),
                    TDownloadCheck* check = nullptr);

} // namespace tavik

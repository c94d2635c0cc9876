// RAII for libcurl's handles.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tavik {

// An easy handle; libcurl is set up once per process before the first.
class TCurlEasy {
public:
    TCurlEasy();
    CURL* Get() const { return FHandle.get(); }

private:
    struct TCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, TCleanup> FHandle;
};

// A header list: extra request lines handed to libcurl.
class TCurlHeaders {
public:
    TCurlHeaders() = default;
    // Lines ending in CR LF, as the transport's callers write them.
    explicit TCurlHeaders(const std::string& lines);
    curl_slist* Get() const { return FList.get(); }

private:
    struct TFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, TFree> FList;
};

// "host:port" of url, the port filled in from the scheme when defaultPort; "" when url cannot be read.
std::string CurlHostPort(const std::string& url, bool defaultPort = true);

// The absolute address location (a redirect's, relative or not) names from base, as libcurl resolves it
// for a redirect it does not follow itself; location as given when it cannot be read.
std::string CurlResolvedUrl(const std::string& base, const std::string& location);

} // namespace tavik

// Splits a URL the way the HTTP client sends it, and builds the GET request for it.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

struct THttpUrl {
    std::string Host;       // name or address to connect to (an IPv6 address without its brackets)
    std::string HostHeader; // value of the "Host" header: the host as written, ":port" only when not 80
    uint16_t Port = 80;
    std::string Path; // path and query as given, "/" when empty; never a fragment
};

// Backslashes become "/", a fragment is dropped, nothing is percent-encoded. Throws EIdException
// "IOHandler value is not valid" for https, "Unknown Protocol" for another scheme without a port,
// and EIdException for a URL without a host, with a bad port or with control characters.
THttpUrl SplitHttpUrl(const std::string& url);

// The same reading of an http or an https URL (port 443 by default for https), for the signed mode's
// addresses, which only the libcurl transport fetches.
THttpUrl SplitWebUrl(const std::string& url);

// "GET <path> HTTP/1.1" and the five headers the client always sends, in their order; extraHeaders
// (complete lines, each ending in CR LF) follow them.
std::string BuildGetRequest(const THttpUrl& url, const std::string& extraHeaders = "");

} // namespace tavik

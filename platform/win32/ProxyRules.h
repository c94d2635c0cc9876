// The static part of the Windows Internet Settings, read as Windows reads it: the proxy list
// ("host:port" for every scheme, or "http=host:port;https=host:port;socks=host:port") and the bypass
// list ("*.corp.example;10.*;<local>;<-loopback>"). Plain text rules, no system calls.
#pragma once

#include <string>

namespace tavik {

struct TUrlOrigin {
    std::string Scheme; // lower case, "" when the URL has none
    std::string Host;   // lower case, an IPv6 address without its brackets
    std::string Port;   // as written, or the scheme's default ("80", "443")
};

// The scheme, host and port of an absolute URL; empty parts when it has none.
TUrlOrigin UrlOrigin(const std::string& url);

// The proxy of the list for this scheme, as a URL for the transport ("http://host:port", or
// "socks4://host:port" when only a socks entry applies); "" when the list names none for it.
std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme);

// True when the origin goes direct by the bypass list: an entry matching the host (or host:port, or
// scheme://host), "*" anywhere as a wildcard, letters in any case; "<local>" for a name without a dot.
// Loopback names and addresses go direct unless the list holds "<-loopback>".
bool BypassesProxy(const std::string& bypassList, const TUrlOrigin& origin);

} // namespace tavik

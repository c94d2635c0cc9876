// How a request leaves this machine: the proxy the player's system settings give for a URL.
#pragma once

#include <string>

namespace tavik {

struct TProxyRoute {
    // "" for a direct connection; else the proxy as libcurl takes it ("http://host:port", "host:port",
    // with "user:password@" when the settings carry a sign-in).
    std::string Proxy;
    // The proxy may ask for the player's own system account (Negotiate or NTLM); Windows only.
    bool SystemSignIn = false;
};

// The route for url as the platform applies it: on Linux http_proxy, https_proxy (or HTTPS_PROXY),
// all_proxy (or ALL_PROXY) and no_proxy (or NO_PROXY) with curl's rules; on Windows the user's proxy
// settings (static list and bypass, automatic detection, a PAC script). Never throws: a setting that
// cannot be read means a direct connection.
TProxyRoute SystemProxyFor(const std::string& url);

} // namespace tavik

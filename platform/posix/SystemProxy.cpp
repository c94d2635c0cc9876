#include "platform/SystemProxy.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace tavik {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

// The scheme and host of url, lower case; an IPv6 address without its brackets.
void SchemeAndHost(const std::string& url, std::string& scheme, std::string& host) {
    const std::size_t schemeEnd = url.find("://");
    scheme = schemeEnd == std::string::npos ? "http" : Lower(url.substr(0, schemeEnd));
    const std::size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#\\", start) - start);
    authority.erase(0, authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (!authority.empty() && authority.front() == '[')
        host = authority.substr(1, authority.find(']') - 1);
    else
        host = authority.substr(0, authority.find(':'));
    host = Lower(host);
}

// no_proxy as curl reads it: names separated by commas or blanks, "*" alone for every host, a leading
// dot ignored; a name matches itself and every host below it.
bool Bypassed(const std::string& host, const std::string& noProxy) {
    std::string list = noProxy;
    std::replace_if(
        list.begin(), list.end(), [](char c) { return c == ',' || c == '\t'; }, ' ');
    const std::size_t first = list.find_first_not_of(' ');
    if (first != std::string::npos && list.substr(first, list.find_last_not_of(' ') + 1 - first) == "*")
        return true;
    std::size_t at = 0;
    while ((at = list.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = std::min(list.find(' ', at), list.size());
        std::string name = Lower(list.substr(at, end - at));
        at = end;
        if (!name.empty() && name.front() == '.')
            name.erase(0, 1);
        if (!name.empty() && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        if (name.empty())
            continue;
        if (host == name ||
            (host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
             host[host.size() - name.size() - 1] == '.'))
            return true;
    }
    return false;
}

} // namespace

// curl reads only the lower-case http_proxy: a web server's CGI environment sets HTTP_PROXY from a
// request header.
TProxyRoute SystemProxyFor(const std::string& url) {
    std::string scheme, host;
    SchemeAndHost(url, scheme, host);
    if (Bypassed(host, FirstSet({"no_proxy", "NO_PROXY"})))
        return {};
    std::string proxy =
        scheme == "https" ? FirstSet({"https_proxy", "HTTPS_PROXY"}) : FirstSet({"http_proxy"});
    if (proxy.empty())
        proxy = FirstSet({"all_proxy", "ALL_PROXY"});
    return {proxy, false};
}

} // namespace tavik

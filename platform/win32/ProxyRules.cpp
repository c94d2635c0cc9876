/*
 * Works out by text alone whether a URL goes through a proxy and which one. UrlOrigin splits the
 * URL into parts, and BypassesProxy holds these against the bypass list, while ProxyForScheme
 * picks a server from the proxy list. Both lists are split by Entries, so their entries are never
 * empty. ProxyForScheme lowers only the names in the list, so its scheme must come in lower case,
 * as UrlOrigin gives it.
 */
#include "platform/win32/ProxyRules.h"

#include <algorithm>
#include <vector>

namespace tavik {
namespace {

std::string Lower(std::string text) {
    // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 text stay whole.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// The settings dialog writes ";" between entries; people and policies also use blanks and commas.
std::vector<std::string> Entries(const std::string& list) {
    std::vector<std::string> entries;
    std::string entry;
    // The added ";" ends the last entry, which would otherwise not be stored. Doubled separators
    // give nothing: "a;;b" yields "a" and "b".
    for (const char c : list + ";") {
        if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!entry.empty())
                entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    return entries;
}

std::string DefaultPort(const std::string& scheme) {
    if (scheme == "https")
        return "443";
    return scheme == "http" ? "80" : "";
}

// "*" stands for any run of characters, itself included.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
    // On a mismatch the latest "*" takes one more character and matching resumes behind it;
    // earlier stars need no retry. With "*.b" and "a.b.b" the star first takes "a", the pattern
    // ends too early at the second dot, and the star grows until it holds "a.b".
    std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, each matching
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool IsLoopback(const std::string& host) {
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "0:0:0:0:0:0:0:1";
}

bool IsAddress(const std::string& host) {
    return host.find(':') != std::string::npos || host.find_first_not_of("0123456789.") == std::string::npos;
}

bool EntryMatches(std::string entry, const TUrlOrigin& origin) {
    entry = Lower(entry);
    if (const std::size_t scheme = entry.find("://"); scheme != std::string::npos) {
        // The scheme must be equal as a whole; wildcards work only in the host and port.
        if (entry.substr(0, scheme) != origin.Scheme)
            return false;
        entry.erase(0, scheme + 3);
    }
    // "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 address (more than one colon).
    std::string host = entry, port;
    if (entry[0] == '[') {
        const std::size_t close = entry.find(']');
        host = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        // For "[::1]" the position after the bracket is the string's end, which compare accepts,
        // and the port stays empty.
        if (close != std::string::npos && entry.compare(close + 1, 1, ":") == 0)
            port = entry.substr(close + 2);
    } else if (const std::size_t colon = entry.find(':');
               colon != std::string::npos && colon == entry.rfind(':')) {
        // Only a single colon splits: "host:81" gives host and port, while "fe80::1" has two and
        // stays a host.
        host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
    }
    // An entry without a port matches the host on every port.
    return WildcardMatch(host, origin.Host) && (port.empty() || WildcardMatch(port, origin.Port));
}

} // namespace

TUrlOrigin UrlOrigin(const std::string& url) {
    TUrlOrigin origin;
    std::size_t at = 0;
    if (const std::size_t scheme = url.find("://"); scheme != std::string::npos) {
        origin.Scheme = Lower(url.substr(0, scheme));
        at = scheme + 3;
    }
    std::string authority = url.substr(at, url.find_first_of("/?#\\", at) - at);
    if (const std::size_t user = authority.rfind('@'); user != std::string::npos)
        authority.erase(0, user + 1);
    std::size_t portAt = std::string::npos;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        origin.Host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            portAt = close + 1;
    } else {
        portAt = authority.find(':');
        origin.Host = authority.substr(0, portAt);
    }
    origin.Host = Lower(origin.Host);
    origin.Port = portAt == std::string::npos ? DefaultPort(origin.Scheme) : authority.substr(portAt + 1);
    return origin;
}

std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme) {
    // The first usable entry of each kind wins; later ones are ignored.
    std::string forScheme, forAll, socks;
    for (const std::string& entry : Entries(proxyList)) {
        const std::size_t equals = entry.find('=');
        const std::string name = equals == std::string::npos ? "" : Lower(entry.substr(0, equals));
        std::string server = equals == std::string::npos ? entry : entry.substr(equals + 1);
        if (const std::size_t prefix = server.find("://"); prefix != std::string::npos)
            server.erase(0, prefix + 3);
        while (!server.empty() && server.back() == '/')
            server.pop_back();
        if (server.empty())
            continue;
        if (name.empty() && forAll.empty())
            forAll = server;
        else if (name == scheme && forScheme.empty())
            forScheme = server;
        else if (name == "socks" && socks.empty())
            socks = server;
    }
    // A proxy named without a port listens on 80, as Windows assumes (libcurl would try 1080).
    const auto http = [](const std::string& server) {
        const bool hasPort =
            server[0] == '[' ? server.find("]:") != std::string::npos : server.find(':') != std::string::npos;
        return "http://" + server + (hasPort ? "" : ":80");
    };
    if (!forScheme.empty())
        return http(forScheme);
    if (!forAll.empty())
        return http(forAll);
    return socks.empty() ? "" : "socks4://" + socks;
}

bool BypassesProxy(const std::string& bypassList, const TUrlOrigin& origin) {
    const std::vector<std::string> entries = Entries(bypassList);
    // The whole list is searched beforehand, because "<-loopback>" may stand anywhere in it. It
    // only lifts the automatic bypass; another entry can still match a loopback host.
    const bool proxyLoopback = std::any_of(entries.begin(), entries.end(),
                                           [](const std::string& e) { return Lower(e) == "<-loopback>"; });
    if (!proxyLoopback && IsLoopback(origin.Host))
        return true;
    for (const std::string& entry : entries) {
        if (Lower(entry) == "<local>") {
            // An IPv6 address or a plain number has no dot either, but is not a local name.
            if (origin.Host.find('.') == std::string::npos && !IsAddress(origin.Host))
                return true;
        } else if (Lower(entry) != "<-loopback>" && EntryMatches(entry, origin)) {
            return true;
        }
    }
    return false;
}

} // namespace tavik

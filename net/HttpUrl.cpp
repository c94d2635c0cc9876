/*
 * Parses a URL into the host, port and path to connect with, then writes the GET request from
 * them. SplitWebUrl hands an https address to SplitHttpUrl as http and afterwards corrects the
 * default port. BuildGetRequest pastes the fields in unchecked, so it relies on the control
 * character test made while splitting.
 */
#include "net/HttpUrl.h"

#include "platform/Errors.h"

#include <algorithm>

namespace tavik {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// A CR or LF would let the URL write its own headers into the request.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20 without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The digits after the host's ":"; empty text means "not given".
bool ParsePort(const std::string& digits, uint16_t& port) {
    // At most five digits reach stoul, so it cannot overflow; 99999 passes here and is refused by
    // the range check below.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port"; returns false when a port text is present.
bool SplitAuthority(const std::string& authority, std::string& host, std::string& portText) {
    std::size_t hostEnd = authority.size();
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            throw EIdException("Invalid host in URL");
        host = authority.substr(1, close - 1);
        hostEnd = close + 1;
        if (hostEnd < authority.size() && authority[hostEnd] != ':')
            throw EIdException("Invalid host in URL");
    } else {
        hostEnd = std::min(authority.find(':'), authority.size());
        host = authority.substr(0, hostEnd);
    }
    if (hostEnd >= authority.size())
        return false;
    // A lone ":" gives true with an empty text, so "host:" ends in ParsePort's refusal, not in the
    // default port.
    portText = authority.substr(hostEnd + 1);
    return true;
}

} // namespace

THttpUrl SplitHttpUrl(const std::string& url) {
    std::string text = url.substr(0, url.find('#'));
    std::replace(text.begin(), text.end(), '\\', '/');
    if (HasControlCharacter(text))
        throw EIdException("Invalid character in URL");
    const std::size_t schemeEnd = text.find("://");
    const std::string scheme =
        schemeEnd == std::string::npos ? std::string() : Lower(text.substr(0, schemeEnd));
    const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t pathStart = std::min(text.find_first_of("/?", authorityStart), text.size());
    std::string authority = text.substr(authorityStart, pathStart - authorityStart);
    // User information goes, up to the last "@": "user:pw@host:81" leaves "host:81", and its first
    // ":" is not taken for the port's.
    authority = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);

    THttpUrl result;
    std::string portText;
    const bool portGiven = SplitAuthority(authority, result.Host, portText);
    if (scheme == "https")
        throw EIdException("IOHandler value is not valid");
    // With an explicit port another scheme, or none, passes: "host:8080/a" is read as host, port
    // and path.
    if (scheme != "http" && !portGiven)
        throw EIdException("Unknown Protocol");
    if (portGiven && !ParsePort(portText, result.Port))
        throw EIdException("Invalid port in URL: \"" + portText + "\"");
    if (result.Host.empty())
        throw EIdException("No host in URL");
    // The host is not empty here, so neither is the authority and front() is valid. "[::1]:8080"
    // gives Host "::1" and, with the port added, the header value "[::1]:8080".
    result.HostHeader = authority.front() == '[' ? "[" + result.Host + "]" : result.Host;
    if (result.Port != 80)
        result.HostHeader += ":" + std::to_string(result.Port);
    result.Path = text.substr(pathStart);
    if (result.Path.empty() || result.Path.front() == '?')
        result.Path.insert(0, "/");
    return result;
}

THttpUrl SplitWebUrl(const std::string& url) {
    if (Lower(url.substr(0, 8)) != "https://")
        return SplitHttpUrl(url);
    // Read as its http twin; only the default port differs.
    THttpUrl result = SplitHttpUrl("http://" + url.substr(8));
    // This reads the raw url, where backslashes and the fragment are still present, hence the
    // extra end marks. When none is found the count stays huge and substr takes the rest.
    std::string authority = url.substr(8, url.find_first_of("/?#\\", 8) - 8);
    authority = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    std::string host, portText;
    if (!SplitAuthority(authority, host, portText)) {
        result.Port = 443;
        result.HostHeader = authority;
    }
    return result;
}

// The last CR LF is the empty line that ends the header, so an extraHeaders line without its own
// CR LF would break the request.
std::string BuildGetRequest(const THttpUrl& url, const std::string& extraHeaders) {
    return "GET " + url.Path + " HTTP/1.1\r\n" +
           "Content-Type: text/html\r\n"
           "Host: " +
           url.HostHeader +
           "\r\n"
           "Accept: text/html, */*\r\n"
           "Accept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
           extraHeaders + "\r\n";
}

} // namespace tavik

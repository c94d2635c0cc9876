// TIdHTTP over libcurl: the signed mode's transport. One easy handle per client, so libcurl's connection
// cache keeps connections alive from one file to the next. Redirects are followed here rather than by
// libcurl, so each step is checked (net/Redirects.h), gets the proxy the system gives for its own address,
// and only the final answer reaches the sink.
#include "net/Http.h"

#include "net/HttpTransfer.h"
#include "net/Limits.h"
#include "net/Redirects.h"
#include "net/curl/CurlEasy.h"
#include "net/curl/CurlExchange.h"
#include "net/curl/CurlFailure.h"
#include "net/curl/CurlServerCheck.h"
#include "platform/Errors.h"
#include "platform/SystemProxy.h"
#include "platform/TrustStore.h"

#include <algorithm>

namespace tavik {
namespace {

constexpr const char* UserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// The URL as libcurl takes it: backslashes of manifest locations become "/", a fragment is dropped, and
// blanks and bytes beyond ASCII, which the plain transport sends as they are, are percent-encoded.
std::string NormalizedUrl(const std::string& url) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : url.substr(0, url.find('#'))) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            throw EIdException("Invalid character in URL");
        if (c == '\\')
            result += '/';
        else if (c == ' ' || byte >= 0x80)
            result.append({'%', Hex[byte >> 4], Hex[byte & 15]});
        else
            result += c;
    }
    const std::size_t schemeEnd = result.find("://");
    std::string scheme = schemeEnd == std::string::npos ? "" : result.substr(0, schemeEnd);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (scheme != "http" && scheme != "https")
        throw EIdException("Unknown Protocol");
    return result;
}

void SetTrust(CURL* easy) {
    const TTrustFiles trust = PlatformTrustFiles();
    if (!trust.CaFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, trust.CaFile.c_str());
    if (!trust.CaDirectory.empty())
        curl_easy_setopt(easy, CURLOPT_CAPATH, trust.CaDirectory.c_str());
}

void SetRoute(CURL* easy, const TProxyRoute& route) {
    // An empty proxy turns libcurl's own reading of the environment off: the route is the platform's.
    curl_easy_setopt(easy, CURLOPT_PROXY, route.Proxy.c_str());
    if (route.SystemSignIn) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, nullptr);
    }
}

} // namespace

struct TIdHTTP::TImpl {
    TCurlEasy Easy;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::chrono::milliseconds IdleTimeout = DefaultIdleTimeout();
    uint64_t MinimumBytesPerWindow = DefaultMinimumBytesPerWindow();
    TLocalDateTime Date, LastModified;
    int Status = 0;
    std::vector<std::string> Urls;

    // The certificate checks are libcurl's defaults (peer and name) and stay on: nothing here turns them off.
    TImpl() {
        CURL* easy = Easy.Get();
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, ErrorBuffer);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // Schannel: a revocation list nobody can reach (offline, behind a proxy) does not stop the
        // transfer; a certificate the list names as revoked still does. OpenSSL ignores this.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        SetTrust(easy);
    }

    // One request for url, nothing followed; the location to go on to when the answer is a redirect.
    std::string Transfer(const std::string& url, THttpSink& sink, const THttpNotices& notices,
                         uint64_t maxBodySize, const TCurlHeaders& headers, THttpAnswer& answer) {
        CURL* easy = Easy.Get();
        const TProxyRoute route = SystemProxyFor(url);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(IdleTimeout.count()));
        SetRoute(easy, route);
        answer = THttpAnswer{};
        TCurlExchange exchange(sink, notices, maxBodySize, answer, IdleTimeout, MinimumBytesPerWindow,
                               CurlHostPort(url));
        exchange.Attach(easy);
        TCurlServerCheck serverCheck(url);
        serverCheck.Attach(easy);
        ErrorBuffer[0] = '\0';
        const CURLcode code = curl_easy_perform(easy);
        if (!serverCheck.Problem.empty())
            throw EIdSocketError("Cannot connect securely to " + CurlHostPort(url) + ": " +
                                 serverCheck.Problem);
        if (exchange.Failure)
            std::rethrow_exception(exchange.Failure);
        if (code != CURLE_OK && !(exchange.Abandoned && code == CURLE_WRITE_ERROR)) {
            TCurlFailure failure = DescribeCurlFailure(easy, code, ErrorBuffer);
            failure.Url = url;
            failure.Route = route;
            failure.BodyBytes = exchange.BodyBytes;
            failure.DeclaredLength = exchange.DeclaredLength;
            failure.TimeoutMs = static_cast<long>(IdleTimeout.count());
            ThrowCurlFailure(failure);
        }
        if (answer.Status == 407 && !route.Proxy.empty())
            throw EIdHTTPProtocolException(407, ProxySignInText(route, answer.StatusLine));
        if (!exchange.Redirected)
            return {};
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (!location)
            throw EIdHTTPProtocolException(answer.Status, answer.StatusLine);
        return location;
    }

    void Get(const std::string& url, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
             const std::string& extraHeaders, THttpAnswer& answer) {
        const TCurlHeaders headers(extraHeaders);
        TRedirectChain chain(NormalizedUrl(url));
        Urls = chain.Urls();
        for (;;) {
            const std::string location =
                Transfer(chain.Current(), sink, notices, maxBodySize, headers, answer);
            if (location.empty())
                return;
            chain.Follow(location);
            Urls = chain.Urls();
        }
    }
};

TIdHTTP::TIdHTTP() : FImpl(std::make_unique<TImpl>()) {}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, THttpSink& sink, uint64_t maxBodySize,
                  const std::string& extraHeaders) {
    FImpl->Date = FImpl->LastModified = TLocalDateTime{};
    FImpl->Status = 0;
    FImpl->Urls = {url};
    THttpAnswer answer;
    try {
        FImpl->Get(url, sink, THttpNotices{OnWorkBegin, OnWork}, maxBodySize, extraHeaders, answer);
    } catch (...) {
        FImpl->Date = answer.Date;
        FImpl->LastModified = answer.LastModified;
        FImpl->Status = answer.Status;
        throw;
    }
    FImpl->Date = answer.Date;
    FImpl->LastModified = answer.LastModified;
    FImpl->Status = answer.Status;
    if (answer.Status < 200 || answer.Status > 299)
        throw EIdHTTPProtocolException(answer.Status, answer.StatusLine);
}

int TIdHTTP::Status() const {
    return FImpl->Status;
}

const std::vector<std::string>& TIdHTTP::Urls() const {
    return FImpl->Urls;
}

TLocalDateTime TIdHTTP::ResponseDate() const {
    return FImpl->Date;
}

TLocalDateTime TIdHTTP::LastModified() const {
    return FImpl->LastModified;
}

void TIdHTTP::SetIdleTimeout(std::chrono::milliseconds timeout) {
    FImpl->IdleTimeout = timeout;
}

void TIdHTTP::SetMinimumBytesPerWindow(uint64_t bytes) {
    FImpl->MinimumBytesPerWindow = bytes;
}

} // namespace tavik

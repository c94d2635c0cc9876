// Redirects are followed here rather than by libcurl, so each step is checked (net/Redirects.h), gets the
// proxy the system gives for its own address, and only the final answer reaches the sink.
#include "net/curl/CurlGet.h"

#include "net/curl/CurlFailure.h"
#include "platform/Errors.h"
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

const std::vector<std::string> NoUrls;

} // namespace

TCurlGet::TCurlGet(CURL* easy) : FEasy(easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Schannel: a revocation list nobody can reach (offline, behind a proxy) does not stop the transfer;
    // a certificate the list names as revoked still does. OpenSSL ignores this.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    SetTrust(easy);
}

const std::vector<std::string>& TCurlGet::Urls() const {
    return FChain ? FChain->Urls() : NoUrls;
}

void TCurlGet::Begin(const std::string& url, THttpSink& sink, const THttpNotices& notices,
                     uint64_t maxBodySize, const std::string& extraHeaders,
                     std::chrono::milliseconds idleTimeout, uint64_t minimumBytesPerWindow) {
    FSink = &sink;
    FNotices = &notices;
    FMaxBodySize = maxBodySize;
    FIdleTimeout = idleTimeout;
    FMinimumBytesPerWindow = minimumBytesPerWindow;
    FAnswer = THttpAnswer{};
    FChain.reset();
    FHeaders = std::make_unique<TCurlHeaders>(extraHeaders);
    FChain.emplace(NormalizedUrl(url));
    Prepare();
}

void TCurlGet::Prepare() {
    const std::string& url = FChain->Current();
    FRoute = SystemProxyFor(url);
    curl_easy_setopt(FEasy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FEasy, CURLOPT_HTTPHEADER, FHeaders->Get());
    curl_easy_setopt(FEasy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FIdleTimeout.count()));
    SetRoute(FEasy, FRoute);
    FAnswer = THttpAnswer{};
    FExchange = std::make_unique<TCurlExchange>(*FSink, *FNotices, FMaxBodySize, FAnswer, FIdleTimeout,
                                                FMinimumBytesPerWindow, CurlHostPort(url));
    FExchange->Gate = Gate;
    FExchange->Attach(FEasy);
    FServerCheck = std::make_unique<TCurlServerCheck>(url);
    FServerCheck->Attach(FEasy);
    FErrorBuffer[0] = '\0';
}

bool TCurlGet::Conclude(CURLcode code) {
    const std::string& url = FChain->Current();
    if (!FServerCheck->Problem.empty())
        throw EIdSocketError("Cannot connect securely to " + CurlHostPort(url) + ": " +
                             FServerCheck->Problem);
    if (FExchange->Failure)
        std::rethrow_exception(FExchange->Failure);
    if (code != CURLE_OK && !(FExchange->Abandoned && code == CURLE_WRITE_ERROR)) {
        TCurlFailure failure = DescribeCurlFailure(FEasy, code, FErrorBuffer);
        failure.Url = url;
        failure.Route = FRoute;
        failure.BodyBytes = FExchange->BodyBytes;
        failure.DeclaredLength = FExchange->DeclaredLength;
        failure.TimeoutMs = static_cast<long>(FIdleTimeout.count());
        ThrowCurlFailure(failure);
    }
    if (FAnswer.Status == 407 && !FRoute.Proxy.empty())
        throw EIdHTTPProtocolException(407, ProxySignInText(FRoute, FAnswer.StatusLine));
    if (FExchange->Redirected) {
        // Resolved here, not asked of libcurl: it resolves none for a transfer stopped inside the body.
        FChain->Follow(CurlResolvedUrl(url, FExchange->Location));
        Prepare();
        return false;
    }
    if (FAnswer.Status < 200 || FAnswer.Status > 299)
        throw EIdHTTPProtocolException(FAnswer.Status, FAnswer.StatusLine);
    return true;
}

} // namespace tavik

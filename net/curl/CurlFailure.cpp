/*
 * Turns a transfer libcurl gave up on into one line of text and the exception that carries it.
 * DescribeCurlFailure reads what the easy handle knows; the caller then adds the address, route,
 * byte counts and timeout, which the handle is not asked for. ThrowCurlFailure picks the exception
 * type and takes its message from CurlFailureText, which chooses the wording by result code. The
 * helpers share no state: each works from the TCurlFailure it is given.
 */
#include "net/curl/CurlFailure.h"

#include "net/Limits.h"
#include "net/curl/CurlEasy.h"
#include "platform/Errors.h"

#include <cstring>

namespace tavik {
namespace {

// OpenSSL's certificate verdicts (X509_V_ERR_*) the messages tell apart.
constexpr long CertNotYetValid = 9, CertHasExpired = 10, HostnameMismatch = 62;

// A plain substring search that minds case, so "expired" does not cover "CERT_EXPIRED" and both
// are listed where they matter.
bool Mentions(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

std::string ProxyName(const TProxyRoute& route) {
    const std::string url =
        route.Proxy.find("://") == std::string::npos ? "http://" + route.Proxy : route.Proxy;
    const std::string name = CurlHostPort(url, false);
    return name.empty() ? route.Proxy : name;
}

// What is wrong with the server's certificate; OpenSSL gives a verdict, Schannel only its text.
std::string CertificateProblem(const TCurlFailure& failure) {
    const std::string& detail = failure.Detail;
    // The verdict or the text is enough on its own, so a backend that leaves VerifyResult at 0 is
    // still told apart by its words. What matches none of the tests gets the last message.
    if (failure.VerifyResult == CertHasExpired || Mentions(detail, {"expired", "CERT_EXPIRED"}))
        return "its certificate has expired";
    if (failure.VerifyResult == CertNotYetValid || Mentions(detail, {"not yet valid"}))
        return "its certificate is not valid yet (is this computer's clock right?)";
    if (failure.VerifyResult == HostnameMismatch ||
        Mentions(detail, {"subject name", "does not match", "CN_NO_MATCH", "WRONG_PRINCIPAL"}))
        return "its certificate is made out to another name";
    return "its certificate is not from an authority this computer trusts";
}

// Takes the most specific source there is: the system's error number, then libcurl's detail, then
// its general text for the code.
std::string SystemErrorText(const TCurlFailure& failure) {
    if (failure.SystemError != 0)
        return std::strerror(failure.SystemError);
    return failure.Detail.empty() ? curl_easy_strerror(failure.Code) : failure.Detail;
}

std::string CutShortText(const TCurlFailure& failure) {
    // With a declared length of 2048 and 512 bytes received this reads "after 512 of 2048 bytes";
    // without one only the received count can be told.
    if (failure.DeclaredLength)
        return "Connection closed after " + std::to_string(failure.BodyBytes) + " of " +
               std::to_string(*failure.DeclaredLength) + " bytes of the answer's body";
    return "Connection closed inside the answer after " + std::to_string(failure.BodyBytes) + " bytes";
}

std::string ConnectText(const TCurlFailure& failure, const std::string& host) {
    // With a proxy set, the connection that failed is the one to the proxy, so the proxy is named
    // instead of the host.
    const bool proxied = !failure.Route.Proxy.empty();
    const std::string peer = proxied ? "proxy " + ProxyName(failure.Route) : host;
    return "Cannot connect to " + peer + ": " + SystemErrorText(failure);
}

std::string ProxyAnswerText(const TCurlFailure& failure, const std::string& host) {
    // 407 asks for a sign-in, while other codes are refusals. Only the number is kept from
    // CONNECT, so "HTTP 407" serves as the status line.
    if (failure.ConnectCode == 407)
        return ProxySignInText(failure.Route, "HTTP " + std::to_string(failure.ConnectCode));
    return "The proxy " + ProxyName(failure.Route) + " refused to reach " + host + " (HTTP " +
           std::to_string(failure.ConnectCode) + ")";
}

} // namespace

// Call this before the handle is set up for another request. Url, Route, BodyBytes, DeclaredLength
// and TimeoutMs keep their defaults here and must be filled in before the text is made.
TCurlFailure DescribeCurlFailure(CURL* easy, CURLcode code, const char* detail) {
    TCurlFailure failure;
    failure.Code = code;
    failure.Detail = detail ? detail : "";
    // Line ends at the tail would break the one-line message.
    while (!failure.Detail.empty() && (failure.Detail.back() == '\n' || failure.Detail.back() == '\r'))
        failure.Detail.pop_back();
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &failure.VerifyResult);
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &failure.ConnectCode);
    // libcurl writes a long through this pointer, so the int field cannot be passed directly.
    long systemError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError);
    failure.SystemError = static_cast<int>(systemError);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    // The connect time stays 0 until a connection is made; this later separates a connect timeout
    // from a read timeout.
    failure.Connected = connectTime > 0;
    return failure;
}

// Serves both ways a 407 arrives: as the answer to CONNECT, and as the answer to a plain request,
// where TCurlGet::Conclude passes the status line received.
std::string ProxySignInText(const TProxyRoute& route, const std::string& statusLine) {
    return "The proxy " + ProxyName(route) +
           " asks for a sign-in, and it took none this program could give (" + statusLine + ")";
}

std::string CurlFailureText(const TCurlFailure& failure) {
    const std::string host = CurlHostPort(failure.Url);
    // Tested before the result code, because a refused CONNECT ends in a general code that would
    // blame the host rather than the proxy.
    if (failure.ConnectCode >= 300 && !failure.Route.Proxy.empty())
        return ProxyAnswerText(failure, host);
    switch (failure.Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        // Cuts the port: "example.com:443" becomes "example.com". Searching from the end leaves
        // the colons inside a bracketed IPv6 address alone.
        return "Cannot resolve host " + host.substr(0, host.rfind(':')) + ": Host not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Cannot resolve proxy " + ProxyName(failure.Route) + ": Host not found";
    case CURLE_COULDNT_CONNECT:
        return ConnectText(failure, host);
    case CURLE_OPERATION_TIMEDOUT:
        // One code covers both timeouts; without a connection the silent peer is the proxy, if one
        // is set.
        if (!failure.Connected)
            return "Cannot connect to " +
                   (failure.Route.Proxy.empty() ? host : "proxy " + ProxyName(failure.Route)) +
                   ": no answer for " + DurationText(std::chrono::milliseconds(failure.TimeoutMs));
        return "Read timed out: no data from " + host + " for " +
               DurationText(std::chrono::milliseconds(failure.TimeoutMs));
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Cannot connect securely to " + host + ": " + CertificateProblem(failure);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return "Cannot connect securely to " + host + ": " + failure.Detail;
    case CURLE_PARTIAL_FILE:
        return CutShortText(failure);
    case CURLE_GOT_NOTHING:
        return "Connection closed before an answer arrived";
    case CURLE_SEND_ERROR:
        return "Cannot send to " + host + ": " + failure.Detail;
    case CURLE_RECV_ERROR:
        return "Cannot receive from " + host + ": " + failure.Detail;
    case CURLE_WEIRD_SERVER_REPLY:
        return "Invalid HTTP answer from " + host + ": " + failure.Detail;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // After a connection the complaint is about what the server sent; before it, about the
        // URL's scheme.
        return failure.Connected ? "Invalid HTTP answer from " + host + ": " + failure.Detail
                                 : "Unknown Protocol";
    case CURLE_URL_MALFORMAT:
        return "Invalid URL: " + failure.Url;
    default:
        return host + ": " + (failure.Detail.empty() ? curl_easy_strerror(failure.Code) : failure.Detail);
    }
}

void ThrowCurlFailure(const TCurlFailure& failure) {
    // These two cases concern the address itself, not the network. EIdException is no
    // EIdSocketError, so handlers for lost connections do not catch them; keep the test in step
    // with the "Unknown Protocol" case above.
    if ((failure.Code == CURLE_UNSUPPORTED_PROTOCOL && !failure.Connected) ||
        failure.Code == CURLE_URL_MALFORMAT)
        throw EIdException(CurlFailureText(failure));
    throw EIdSocketError(CurlFailureText(failure));
}

} // namespace tavik

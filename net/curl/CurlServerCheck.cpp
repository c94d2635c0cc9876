#include "net/curl/CurlServerCheck.h"

#include "platform/ServerCertificate.h"

#include <memory>

namespace tavik {
namespace {

struct TUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The name the certificate must be made out to: the host of an https URL, an IPv6 address without its
// brackets; "" for any other URL.
std::string SecureHost(const std::string& url) {
    const std::unique_ptr<CURLU, TUrlFree> parsed(curl_url());
    char* scheme = nullptr;
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return {};
    const bool secure = std::string(scheme) == "https";
    curl_free(scheme);
    if (!secure || curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string name = host;
    curl_free(host);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return name;
}

} // namespace

TCurlServerCheck::TCurlServerCheck(const std::string& url) : FHost(SecureHost(url)) {}

void TCurlServerCheck::Attach(CURL* easy) {
    FEasy = easy;
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, FHost.empty() ? nullptr : &TCurlServerCheck::OnPrerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
}

int TCurlServerCheck::OnPrerequest(void* self, char*, char*, int, int) {
    auto& check = *static_cast<TCurlServerCheck*>(self);
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(check.FEasy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session)
        return CURL_PREREQFUNC_OK;
    // OpenSSL checked the certificate during the handshake; Schannel's own check is not to be relied on.
    if (session->backend != CURLSSLBACKEND_SCHANNEL)
        return CURL_PREREQFUNC_OK;
    check.Problem = ServerCertificateProblem(session->internals, check.FHost);
    return check.Problem.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

} // namespace tavik

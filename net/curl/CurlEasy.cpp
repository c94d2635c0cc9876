#include "net/curl/CurlEasy.h"

#include "platform/Errors.h"

#include <new>

namespace tavik {
namespace {

// curl_global_init is not thread-safe before 7.84; a function-local static runs it once, first.
void GlobalInit() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw EIdException(std::string("Cannot set up the network library: ") + curl_easy_strerror(result));
}

struct TUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string Part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
        return {};
    std::string result = text;
    curl_free(text);
    return result;
}

} // namespace

TCurlEasy::TCurlEasy() {
    GlobalInit();
    FHandle.reset(curl_easy_init());
    if (!FHandle)
        throw std::bad_alloc();
}

TCurlHeaders::TCurlHeaders(const std::string& lines) {
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find("\r\n", at);
        if (end == std::string::npos)
            end = lines.size();
        if (end > at) {
            curl_slist* list = curl_slist_append(FList.get(), lines.substr(at, end - at).c_str());
            if (!list)
                throw std::bad_alloc();
            FList.release();
            FList.reset(list);
        }
        at = end + 2;
    }
}

std::string CurlHostPort(const std::string& url, bool defaultPort) {
    const std::unique_ptr<CURLU, TUrlFree> parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    std::string host = Part(parsed.get(), CURLUPART_HOST, 0);
    const std::string port = Part(parsed.get(), CURLUPART_PORT, defaultPort ? CURLU_DEFAULT_PORT : 0);
    return port.empty() ? host : host + ":" + port;
}

std::string CurlResolvedUrl(const std::string& base, const std::string& location) {
    const std::unique_ptr<CURLU, TUrlFree> parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return location;
    const std::string resolved = Part(parsed.get(), CURLUPART_URL, 0);
    return resolved.empty() ? location : resolved;
}

} // namespace tavik

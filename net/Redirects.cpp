/*
 * Checks each step of a redirect chain before recording it, so a refused location leaves the chain
 * as it was. The constructor puts in the first URL, which keeps front() and back() valid.
 */
#include "net/Redirects.h"

#include "platform/Errors.h"

#include <algorithm>

namespace tavik {
namespace {

std::string SchemeOf(const std::string& url) {
    // A relative location has no "://" and gets an empty scheme, which Follow refuses.
    const std::size_t end = url.find("://");
    std::string scheme = end == std::string::npos ? std::string() : url.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return scheme;
}

} // namespace

bool TRedirectChain::IsFollowed(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void TRedirectChain::Follow(const std::string& location) {
    const std::string& first = FUrls.front();
    const std::string scheme = SchemeOf(location);
    if (scheme != "http" && scheme != "https")
        throw EIdException("Redirect refused: " + first + " leads to \"" + location +
                           "\", which is neither an http nor an https address");
    if (SchemeOf(Current()) == "https" && scheme == "http")
        throw EIdException("Redirect refused: " + first + " leads from the secure " + Current() +
                           " to the insecure " + location);
    // Addresses are compared as exact text; a loop that varies its spelling is ended by the count
    // below.
    if (std::find(FUrls.begin(), FUrls.end(), location) != FUrls.end())
        throw EIdException("Redirect loop: " + first + " leads back to " + location);
    // The list includes the first URL: after five redirects it holds six, and 6 > 5 refuses the
    // sixth.
    if (static_cast<int>(FUrls.size()) > MaxRedirects)
        throw EIdException("Too many redirects: " + first + " was sent on more than " +
                           std::to_string(MaxRedirects) + " times");
    FUrls.push_back(location);
}

} // namespace tavik

// The redirects a GET follows in the signed mode: 301, 302, 303, 307 and 308, at most five in a row,
// never from https to http, never back to an address already passed.
#pragma once

#include <string>
#include <vector>

namespace tavik {

inline constexpr int MaxRedirects = 5;

class TRedirectChain {
public:
    explicit TRedirectChain(const std::string& firstUrl) : FUrls{firstUrl} {}

    // A status whose Location is followed.
    static bool IsFollowed(int status);

    // Goes on to location (absolute). Throws EIdException naming the first URL for a sixth redirect in
    // a row, a loop, a step from https to http, and a location that is neither http nor https.
    void Follow(const std::string& location);

    // The URL first asked for, then each address it was sent on to.
    const std::vector<std::string>& Urls() const { return FUrls; }
    const std::string& Current() const { return FUrls.back(); }

private:
    std::vector<std::string> FUrls;
};

} // namespace tavik

// The redirects the signed mode follows: which statuses, how many, where they may lead.
#include "net/Redirects.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tavik;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Feeds chains of addresses to TRedirectChain and checks which steps it takes and how it words a
// refusal. Each chain starts at this plain http address, and each call of Follow either adds one
// address or throws EIdException. Because the start is insecure, a chain that has reached https
// cannot return to it.
const std::string First = "http://patch.example/tavik/beta/tavikversions.ini";

TEST(RedirectChain, FollowsTheFiveRedirectStatusesOnly) {
    for (int status : {301, 302, 303, 307, 308})
        EXPECT_TRUE(TRedirectChain::IsFollowed(status)) << status;
    // 300, 304, 305 and 306 lie in the redirect range too, so testing for 3xx would not do.
    for (int status : {200, 300, 304, 305, 306, 309, 404})
        EXPECT_FALSE(TRedirectChain::IsFollowed(status)) << status;
}

TEST(RedirectChain, RecordsEveryStepUpToFive) {
    TRedirectChain chain(First);
    chain.Follow("https://cdn.example/a");
    for (int i = 2; i <= MaxRedirects; ++i)
        chain.Follow("https://cdn.example/" + std::to_string(i));
    // The starting address counts as an entry: five steps make six.
    EXPECT_EQ(chain.Urls().size(), 6u);
    EXPECT_EQ(chain.Urls().front(), First);
    EXPECT_EQ(chain.Current(), "https://cdn.example/5");
    try {
        chain.Follow("https://cdn.example/6");
        FAIL();
    } catch (const EIdException& e) {
        EXPECT_EQ(std::string(e.what()), "Too many redirects: " + First + " was sent on more than 5 times");
    }
}

TEST(RedirectChain, RefusesWhatCouldMisleadAPlayer) {
    struct TCase {
        std::vector<std::string> Steps;
        std::string Message;
    };
    // The order of the checks shows in two rows: returning to the start from https is reported as
    // the insecure step, from http as a loop. Schemes are compared without regard to case.
    const TCase cases[] = {
        {{"https://cdn.example/x", "http://cdn.example/x"},
         "Redirect refused: " + First +
             " leads from the secure https://cdn.example/x to the insecure "
             "http://cdn.example/x"},
        {{"HTTPS://cdn.example/x", "Http://cdn.example/y"}, "leads from the secure"},
        {{"https://cdn.example/x", First}, "leads from the secure"},
        {{"http://mirror.example/x", First}, "Redirect loop: " + First + " leads back to " + First},
        {{"https://a.example/", "https://b.example/", "https://a.example/"}, "Redirect loop"},
        {{"ftp://files.example/x"}, "neither an http nor an https address"},
        {{"file:///etc/passwd"}, "neither an http nor an https address"},
    };
    for (const TCase& test : cases) {
        TRedirectChain chain(First);
        // This text stays if no step throws, so a chain wrongly accepted fails the match below.
        std::string message = "followed";
        try {
            for (const std::string& step : test.Steps)
                chain.Follow(step);
        } catch (const EIdException& e) {
            message = e.what();
        }
        EXPECT_THAT(message, HasSubstr(test.Message)) << test.Steps.back();
    }
}

TEST(RedirectChain, HttpToHttpsAndBackWithinHttpAreFollowed) {
    TRedirectChain chain(First);
    chain.Follow("http://mirror.example/x");
    chain.Follow("https://cdn.example/x");
    EXPECT_THAT(chain.Urls(), ElementsAre(First, "http://mirror.example/x", "https://cdn.example/x"));
}

} // namespace

/*
 * Pins how a URL is split into host, Host header, port and path, and the exact bytes of the GET
 * request built from such a split. Two parameterised suites feed tables of accepted and refused
 * URLs to SplitHttpUrl, the second expecting an EIdException with a fixed text. The remaining
 * tests cover BuildGetRequest and SplitWebUrl, the splitter that also takes https.
 */
#include "net/HttpUrl.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

using namespace tavik;

namespace {

TEST(HttpRequest, ExactBytesOnPort80LeaveThePortOutOfHost) {
    EXPECT_EQ(BuildGetRequest(SplitHttpUrl("http://patch.example/tavik/beta/tavikversions.ini")),
              "GET /tavik/beta/tavikversions.ini HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: patch.example\r\n"
              "Accept: text/html, */*\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "\r\n");
}

struct TSplitCase {
    const char* Url;
    const char* Host;
    const char* HostHeader;
    uint16_t Port;
    const char* Path;
};

class HttpUrlSplit : public testing::TestWithParam<TSplitCase> {};

TEST_P(HttpUrlSplit, GivesHostPortAndPathAsSent) {
    const TSplitCase& c = GetParam();
    const THttpUrl url = SplitHttpUrl(c.Url);
    EXPECT_EQ(url.Host, c.Host);
    EXPECT_EQ(url.HostHeader, c.HostHeader);
    EXPECT_EQ(url.Port, c.Port);
    EXPECT_EQ(url.Path, c.Path);
}

// The Host header names the port only when it is not 80: 8080 gives "h.example:8080", while a
// written :80 is dropped. IPv6 brackets stay in the header but not in Host. Backslashes become
// slashes even in the query, so y=\2 turns into y=/2, and the fragment and the user:pw part are
// cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpUrlSplit,
    testing::Values(
        TSplitCase{"http://h.example:8080/a/b.txt", "h.example", "h.example:8080", 8080, "/a/b.txt"},
        TSplitCase{"http://h.example:80/a", "h.example", "h.example", 80, "/a"},
        TSplitCase{"HTTP://h.example", "h.example", "h.example", 80, "/"},
        TSplitCase{"http://h.example?x=1", "h.example", "h.example", 80, "/?x=1"},
        TSplitCase{"http:\\\\h.example\\dir\\file.gz", "h.example", "h.example", 80, "/dir/file.gz"},
        TSplitCase{"http://h.example/a/b?x=1&y=\\2#part", "h.example", "h.example", 80, "/a/b?x=1&y=/2"},
        TSplitCase{"http://h.example/a b%20c", "h.example", "h.example", 80, "/a b%20c"},
        TSplitCase{"http://user:pw@h.example/x", "h.example", "h.example", 80, "/x"},
        TSplitCase{"http://[::1]:8080/x", "::1", "[::1]:8080", 8080, "/x"},
        TSplitCase{"ftp://h.example:2121/x", "h.example", "h.example:2121", 2121, "/x"}));

struct TErrorCase {
    const char* Url;
    const char* Message;
};

class HttpUrlError : public testing::TestWithParam<TErrorCase> {};

TEST_P(HttpUrlError, IsRefusedWithItsText) {
    try {
        SplitHttpUrl(GetParam().Url);
        FAIL() << "no error for " << GetParam().Url;
    } catch (const EIdException& e) {
        EXPECT_STREQ(e.what(), GetParam().Message);
    }
}

// ftp fails here for want of a port; the table above accepts it with :2121. https is refused even
// with its port written out. 99999 is above 65535, the largest port. The CR LF case matters
// because the path goes into the request line, where a line break would begin a header of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpUrlError,
    testing::Values(TErrorCase{"https://h.example/x", "IOHandler value is not valid"},
                    TErrorCase{"HTTPS://h.example:443/x", "IOHandler value is not valid"},
                    TErrorCase{"ftp://h.example/x", "Unknown Protocol"},
                    TErrorCase{"h.example/x", "Unknown Protocol"}, TErrorCase{"http:///x", "No host in URL"},
                    TErrorCase{"http://h.example:99999/x", "Invalid port in URL: \"99999\""},
                    TErrorCase{"http://h.example:8o/x", "Invalid port in URL: \"8o\""},
                    TErrorCase{"http://h.example/a\r\nX-Injected: 1", "Invalid character in URL"}));

TEST(WebUrl, ReadsHttpsAsItsHttpTwinWithItsOwnDefaultPort) {
    const THttpUrl secure = SplitWebUrl("HTTPS://cdn.example/tavik/files/a%20b?x=1#f");
    EXPECT_EQ(secure.Host, "cdn.example");
    EXPECT_EQ(secure.Port, 443);
    EXPECT_EQ(secure.Path, "/tavik/files/a%20b?x=1");
    EXPECT_EQ(SplitWebUrl("https://[::1]:8443/").Port, 8443);
    EXPECT_EQ(SplitWebUrl("http://h/").Port, 80);
    // Port 0 fits in 16 bits but is refused all the same.
    EXPECT_THROW(SplitWebUrl("https://h:0/"), EIdException);
    EXPECT_THROW(SplitWebUrl("https:///x"), EIdException);
}

} // namespace

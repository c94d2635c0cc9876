// The client against a scripted server on loopback: the wire, the answers, the connections.
#include "common/EndlessAnswer.h"
#include "common/ScriptedHttpServer.h"
#include "net/Http.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using namespace tavik;
using tavik::test::TScriptedHttpServer;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Runs TIdHTTP against a loopback server that plays back queued answers in order and records the
// requests and connections it gets. A test queues its answers first, calls Get, and then looks at
// the sink, the notices and the server's records. The sink and the notice lists belong to the
// fixture and gather over all requests of one test, so two equal bodies read as "bodybody". The
// number of connections is the evidence for whether one was reused or replaced.
const std::string Ok = TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "body");

class HttpClient : public testing::Test {
protected:
    HttpClient() {
        // Begin notices carry the declared length and work notices the count so far; both are kept
        // in order of arrival for the tests to compare.
        http.OnWorkBegin = [this](TWorkMode mode, int64_t n) {
            EXPECT_EQ(mode, TWorkMode::wmRead);
            begins.push_back(n);
        };
        http.OnWork = [this](TWorkMode, int64_t n) { works.push_back(n); };
    }
    // The message of the error Get raises, which must be of class E.
    template <class E> std::string GetError(const std::string& url) {
        // An error of another class is not caught here and leaves the helper, which fails the
        // test. A Get that succeeds gives "no error", which matches none of the expected texts.
        try {
            http.Get(url, sink);
        } catch (const E& e) {
            return e.what();
        }
        return "no error";
    }

    // Declared before the client, so it is destroyed after it and is still there when the client
    // lets go of its connection.
    TScriptedHttpServer server;
    TIdHTTP http;
    TStringSink sink;
    std::vector<int64_t> begins, works;
};

TEST_F(HttpClient, SendsExactlyTheRequestLineAndFiveHeaders) {
    server.Add(Ok);
    // The backslash is sent as a slash, the part from # on is not sent, and the blank goes out
    // unescaped.
    http.Get(server.Url("/dir\\file name.txt?v=1#top"), sink);
    EXPECT_THAT(server.Requests(), ElementsAre("GET /dir/file name.txt?v=1 HTTP/1.1\r\n"
                                               "Content-Type: text/html\r\n"
                                               "Host: 127.0.0.1:" +
                                               std::to_string(server.Port()) +
                                               "\r\n"
                                               "Accept: text/html, */*\r\n"
                                               "Accept-Encoding: identity\r\n"
                                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                               "\r\n"));
    EXPECT_EQ(sink.Text, "body");
}

TEST_F(HttpClient, ChunkedBodyInPiecesGivesABeginNoticePerChunk) {
    // The second chunk, "efg", is split over two pieces. How the socket groups them is not fixed,
    // so only the first and last work notices are compared.
    server.AddPieces(
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", "3\r\nef", "g\r\n0\r\n\r\n"});
    http.Get(server.Url("/c"), sink);
    EXPECT_EQ(sink.Text, "abcdefg");
    EXPECT_THAT(begins, ElementsAre(4, 3));
    EXPECT_EQ(works.front(), 4);
    EXPECT_EQ(works.back(), 3); // counted from the second chunk's begin notice
}

TEST_F(HttpClient, CloseDelimitedBodyDeclaresZero) {
    // There is neither a length nor chunks, so the close requested by true marks the end of the
    // body. The final count is 12, six bytes from each piece.
    server.AddPieces({"HTTP/1.0 200 OK\r\n\r\nfirst,", "second"}, true);
    http.Get(server.Url("/e"), sink);
    EXPECT_EQ(sink.Text, "first,second");
    EXPECT_THAT(begins, ElementsAre(0));
    EXPECT_EQ(works.back(), 12);
}

TEST_F(HttpClient, NoContentWritesNothingAndRaisesNoNotice) {
    server.Add("HTTP/1.1 204 No Content\r\n\r\n");
    http.Get(server.Url("/n"), sink);
    EXPECT_EQ(sink.Text, "");
    EXPECT_TRUE(begins.empty() && works.empty());
}

TEST_F(HttpClient, OtherStatusesFailWithTheirStatusLine) {
    // The redirect is not followed: it fails with its status line like the 404 and the 304.
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 302 Found", "Location: /elsewhere\r\n", "moved"));
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "missing"));
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 304 Not Modified", "", ""));
    try {
        http.Get(server.Url("/r"), sink);
        FAIL();
    } catch (const EIdHTTPProtocolException& e) {
        EXPECT_STREQ(e.what(), "HTTP/1.1 302 Found");
        EXPECT_EQ(e.ErrorCode(), 302);
    }
    EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/m")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/m")), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(sink.Text, "");
    // The bodies "moved" and "missing" have 5 and 7 bytes; the 304 has none and adds no notice.
    EXPECT_THAT(begins, ElementsAre(5, 7)); // the error bodies are read, so the connection stays usable
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpClient, StatusLineWithoutReasonIsAnOrdinaryAnswer) {
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200", "", "body"));
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 404", "", "missing"));
    http.Get(server.Url("/ok"), sink);
    EXPECT_EQ(sink.Text, "body");
    EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/m")), "HTTP/1.1 404");
    EXPECT_EQ(sink.Text, "body");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpClient, KeepsOneConnectionPerHostAndPort) {
    server.Add(Ok);
    server.Add(Ok);
    http.Get(server.Url("/1"), sink);
    http.Get(server.Url("/2"), sink);
    EXPECT_EQ(sink.Text, "bodybody");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Connections(), 1);

    TScriptedHttpServer other;
    other.Add(Ok);
    server.Add(Ok);
    // The same host with another port counts as a different place. The client gives up its
    // connection to the first server for it, so the fourth request needs that server's second
    // connection.
    http.Get(other.Url("/3"), sink);
    http.Get(server.Url("/4"), sink);
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(HttpClient, ConnectionCloseOrAServerCloseGivesANewConnection) {
    // The first answer announces the close, with a capital letter that must not matter. The second
    // is closed by the server without a word, which the client has to cope with on the third
    // request.
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "Connection: Close\r\n", "a"));
    server.Add(Ok, true);
    server.Add(Ok);
    http.Get(server.Url("/1"), sink);
    http.Get(server.Url("/2"), sink);
    http.Get(server.Url("/3"), sink);
    EXPECT_EQ(sink.Text, "abodybody");
    EXPECT_EQ(server.Connections(), 3);
}

TEST_F(HttpClient, KeptConnectionDroppedBeforeAnsweringIsRetriedOnce) {
    server.Add(Ok);
    server.Add("", true); // reads the second request, then drops the connection without a byte
    server.Add(Ok);
    http.Get(server.Url("/1"), sink);
    http.Get(server.Url("/2"), sink);
    EXPECT_EQ(sink.Text, "bodybody");
    // The three are /1, then /2 that got no byte, then /2 again on the new connection.
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(HttpClient, NewConnectionDroppedBeforeAnsweringFails) {
    server.Add("", true);
    // A kept connection may have been closed while idle, which justifies a second try. A new one
    // has no such excuse, so the single request is not repeated.
    EXPECT_THAT(GetError<EIdSocketError>(server.Url("/x")), HasSubstr("closed before an answer arrived"));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClient, TruncatedBodyFailsAndTheNextRequestUsesANewConnection) {
    server.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", true);
    server.Add(Ok);
    // "only this" is 9 bytes long, and the message sets that against the declared 100.
    EXPECT_THAT(GetError<EIdSocketError>(server.Url("/t")), HasSubstr("after 9 of 100 bytes"));
    http.Get(server.Url("/t"), sink);
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(HttpClient, DatesAreLocalTimesAndResetByEachRequest) {
    // Last-Modified uses the older form with a two-digit year, where 94 must mean 1994, and lies
    // one hour before Date.
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK",
                                             "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                             "Last-Modified: Sunday, 06-Nov-94 07:49:37 GMT\r\n",
                                             ""));
    // This answer is given no dates, so values left over from the first request would show up in
    // the checks below.
    server.Add(Ok);
    http.Get(server.Url("/d"), sink);
    EXPECT_EQ(http.ResponseDate(), UtcToLocalDateTime(784111777));
    EXPECT_EQ(http.LastModified(), UtcToLocalDateTime(784111777 - 3600));
    http.Get(server.Url("/d"), sink);
    EXPECT_TRUE(http.ResponseDate().IsZero());
    EXPECT_TRUE(http.LastModified().IsZero());
}

TEST_F(HttpClient, UnservedSchemesFailWithoutConnecting) {
    // The port belongs to the running server, so an attempt to connect before the scheme is
    // refused would be counted.
    EXPECT_EQ(GetError<EIdException>("https://127.0.0.1:" + std::to_string(server.Port()) + "/x"),
              "IOHandler value is not valid");
    EXPECT_EQ(GetError<EIdException>("gopher://127.0.0.1/x"), "Unknown Protocol");
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpClient, RefusedConnectionIsASocketError) {
    // A server is started only to obtain a port, then destroyed so that nothing listens there. The
    // address has to be taken before the reset.
    auto closed = std::make_unique<TScriptedHttpServer>();
    const std::string url = closed->Url("/x");
    closed.reset();
    EXPECT_THAT(GetError<EIdSocketError>(url), HasSubstr("Connection refused"));
}

TEST_F(HttpClient, SilentServerFailsAfterTheIdleTimeout) {
    server.AddSilence();
    http.SetIdleTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(GetError<EIdSocketError>(server.Url("/s")),
              "Read timed out: no data from 127.0.0.1:" + std::to_string(server.Port()) +
                  " for 200 milliseconds");
}

TEST_F(HttpClient, BodyAboveTheLimitFails) {
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", std::string(1000, 'x')));
    try {
        http.Get(server.Url("/big"), sink, 999);
        FAIL();
    } catch (const EIdSocketError& e) {
        EXPECT_STREQ(e.what(), "Answer body larger than the limit of 999 bytes");
    }
    // The body is one byte over the limit, and not even the first 999 bytes have been written.
    EXPECT_EQ(sink.Text, "");
}

// The body of an error (a redirect is one here) never reaches the sink: a file's download, which has no
// limit of its own, reads no more of it than of the largest manifest, and fails with its status.
TEST_F(HttpClient, AnEndlessErrorBodyStopsAtTheManifestsLimit) {
    // One framing has no end in sight, the other declares a trillion bytes, so waiting for the
    // body to finish would hang in both cases.
    for (const std::string framing :
         {"Transfer-Encoding: chunked\r\n", "Content-Length: 1000000000000\r\n"}) {
        AddEndlessAnswer(server, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n" + framing + "\r\n",
                         framing.starts_with("Transfer"));
        EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/file.dat")), "HTTP/1.1 302 Found");
    }
    EXPECT_EQ(sink.Text, "");
}

TEST_F(HttpClient, LargeBodyIsStreamedCompletely) {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so a
    // lost or doubled block changes the text.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 % 251);
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", body));
    http.Get(server.Url("/large"), sink);
    // A plain comparison keeps three megabytes of body out of the message if it fails.
    EXPECT_TRUE(sink.Text == body);
    EXPECT_THAT(begins, ElementsAre(static_cast<int64_t>(body.size())));
    EXPECT_EQ(works.back(), static_cast<int64_t>(body.size()));
    EXPECT_GT(works.size(), 1u);
}

TEST_F(HttpClient, ExceptionFromANoticeEndsTheGetAndTheConnection) {
    server.Add(Ok);
    server.Add(Ok);
    http.OnWork = [](TWorkMode, int64_t) { throw EInvalidOperation("refused"); };
    EXPECT_THROW(http.Get(server.Url("/1"), sink), EInvalidOperation);
    http.OnWork = nullptr;
    http.Get(server.Url("/2"), sink);
    // The exception leaves the first answer partly handled. On a reused connection its remains
    // could be taken for the start of the second answer, so a new one is needed.
    EXPECT_EQ(server.Connections(), 2);
}

} // namespace

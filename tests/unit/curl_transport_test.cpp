// The signed mode's transport (libcurl) against scripted servers on loopback: the same contract as the
// plain one (body into the sink, the answer's fields, notices, limits, errors), and what only it does:
// redirects and proxies. This program links the libcurl transport (tests/CMakeLists.txt).
#include "common/EndlessAnswer.h"
#include "common/ScriptedHttpServer.h"
#include "common/TempDir.h"
#include "net/DownloadBatch.h"
#include "net/Http.h"
#include "net/HttpTransfer.h"
#include "net/Limits.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <tuple>

using namespace tavik;
using tavik::test::AddEndlessAnswer;
using tavik::test::TScriptedHttpServer;
using tavik::test::TTempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Its body is four bytes long, and the tests below rely on that: the notices expect 4, and the
// batch fetches set MaxBodySize and Size to 4. Change the text and those numbers must change with
// it.
const std::string Ok = TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", "body");

// Location may be a whole URL or just a path. The body "see there" is there to be noticed: were a
// redirect's body passed on, it would show up in the sink's text and in the sizes given to
// OnWorkBegin.
std::string Moved(int status, const std::string& location) {
    return TScriptedHttpServer::Response("HTTP/1.1 " + std::to_string(status) + " Moved",
                                         "Location: " + location + "\r\n", "see there");
}

// Keeps the answer Start was given.
class TRecordingSink : public TStringSink {
public:
    // Counting the calls lets a test show that redirects and error answers never reach the sink:
    // after several answers Starts must still be 1. Answer keeps the last one given.
    void Start(const THttpAnswer& answer) override {
        ++Starts;
        Answer = answer;
    }
    int Starts = 0;
    THttpAnswer Answer;
};

// Sets a variable for its lifetime, with every proxy variable cleared meanwhile.
class TEnvironment {
public:
    // A proxy set in the shell that runs the tests would otherwise take the requests meant for the
    // loopback servers. The old values are not saved, so these variables stay unset for the rest
    // of the process.
    TEnvironment() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }
    // Replaces a value already set, so a test can switch proxies halfway. The name is then listed
    // twice, which does no harm, because unsetting a variable that is already gone does nothing.
    void Set(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        FNames.push_back(name);
    }
    ~TEnvironment() {
        for (const std::string& name : FNames)
            unsetenv(name.c_str());
    }

private:
    std::vector<std::string> FNames;
};

// Each test queues answers on the server, which gives them out one per request in the order added,
// then fetches through the one client and compares the sink, the notices and the requests the
// server saw.
class CurlTransport : public testing::Test {
protected:
    // The work mode is dropped and only the number kept: begins gets the announced body size,
    // works the bytes received so far. The lambdas hold this, so they are valid only as long as
    // the fixture.
    CurlTransport() {
        http.OnWorkBegin = [this](TWorkMode, int64_t n) { begins.push_back(n); };
        http.OnWork = [this](TWorkMode, int64_t n) { works.push_back(n); };
    }
    // Catches E and what derives from it. Any other exception leaves the helper and fails the
    // test, and a fetch that succeeds returns "no error", which matches no expected message.
    // Whatever arrived stays in the shared sink.
    template <class E> std::string GetError(const std::string& url) {
        try {
            http.Get(url, sink);
        } catch (const E& e) {
            return e.what();
        }
        return "no error";
    }

    // Declared first so that the proxy variables are cleared before the client is built, and stay
    // under this object's control until the client is gone.
    TEnvironment environment;
    TScriptedHttpServer server;
    TIdHTTP http;
    TRecordingSink sink;
    std::vector<int64_t> begins, works;
};

TEST_F(CurlTransport, BodyFieldsAndNoticesAsThePlainTransportGivesThem) {
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 206 Partial Content",
                                             "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                                             "Last-Modified: Sun, 06 Nov 1994 07:49:37 GMT\r\n"
                                             "ETag: \"v1\"\r\nContent-Range: bytes 2-5/6\r\n",
                                             "body"));
    // One URL covers three rewrites, seen in the request line below: the backslash becomes a
    // slash, the space becomes %20, and "#top" is not sent.
    http.Get(server.Url("/dir\\file name.txt#top"), sink, 100, "Range: bytes=2-\r\nIf-Range: \"v1\"\r\n");
    EXPECT_EQ(sink.Text, "body");
    EXPECT_EQ(sink.Starts, 1);
    EXPECT_EQ(sink.Answer.Status, 206);
    EXPECT_EQ(sink.Answer.ETag, "\"v1\"");
    EXPECT_EQ(sink.Answer.LastModifiedText, "Sun, 06 Nov 1994 07:49:37 GMT");
    EXPECT_EQ(sink.Answer.ContentRange, "bytes 2-5/6");
    EXPECT_EQ(http.Status(), 206);
    // 784111777 is the Date field above in Unix seconds. Last-Modified lies one hour earlier,
    // hence the 3600 taken off in the next check.
    EXPECT_EQ(http.ResponseDate(), UtcToLocalDateTime(784111777));
    EXPECT_EQ(http.LastModified(), UtcToLocalDateTime(784111777 - 3600));
    EXPECT_THAT(begins, ElementsAre(4));
    // Only the last notice is compared, since how many come before it depends on the pieces the
    // body arrives in.
    EXPECT_EQ(works.back(), 4);
    const std::string request = server.Requests().at(0);
    EXPECT_THAT(request, StartsWith("GET /dir/file%20name.txt HTTP/1.1\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nRange: bytes=2-\r\nIf-Range: \"v1\"\r\n"));
}

TEST_F(CurlTransport, ErrorStatusesFailWithTheirStatusLineAndKeepTheConnection) {
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 404 Not Found", "", "missing"));
    // Without a Location there is nowhere to go, so a 302 fails with its status line just as the
    // 404 does.
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 302 Found", "", "no location"));
    server.Add(Ok);
    EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/m")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/m")), "HTTP/1.1 302 Found");
    http.Get(server.Url("/ok"), sink);
    EXPECT_EQ(sink.Text, "body");
    EXPECT_EQ(sink.Starts, 1);
    // Three requests over one connection: a failed Get must leave it usable for the next.
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CurlTransport, FollowsRedirectsToTheFinalAnswerOnly) {
    TScriptedHttpServer cdn;
    server.Add(Moved(301, cdn.Url("/a")));
    // A Location with only a path is resolved against the server that sent it, so "/b" is asked of
    // cdn and not of the first server.
    cdn.Add(Moved(307, "/b"));
    cdn.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "ETag: \"final\"\r\n", "body"));
    http.Get(server.Url("/first"), sink, 100, "Range: bytes=0-\r\n");
    EXPECT_EQ(sink.Text, "body");
    EXPECT_EQ(sink.Starts, 1);
    EXPECT_EQ(sink.Answer.ETag, "\"final\"");
    // A single notice of 4 bytes: the nine-byte bodies of the two redirects are not announced.
    EXPECT_THAT(begins, ElementsAre(4));
    EXPECT_THAT(http.Urls(), ElementsAre(server.Url("/first"), cdn.Url("/a"), cdn.Url("/b")));
    ASSERT_EQ(cdn.Requests().size(), 2u);
    // The caller's extra header fields must go along to the last hop, or a resumed download would
    // get the whole file after a redirect.
    EXPECT_THAT(cdn.Requests()[1], HasSubstr("Range: bytes=0-\r\n"));
}

TEST_F(CurlTransport, ALoopOrASixthRedirectFailsNamingTheFirstUrl) {
    server.Add(Moved(302, "/b"));
    server.Add(Moved(302, "/a"));
    // /a leads to /b and /b back to /a. The loop is seen before /a is asked a second time, so this
    // part costs two requests.
    EXPECT_EQ(GetError<EIdException>(server.Url("/a")),
              "Redirect loop: " + server.Url("/a") + " leads back to " + server.Url("/a"));
    for (int i = 1; i <= 6; ++i)
        server.Add(Moved(308, "/" + std::to_string(i)));
    EXPECT_EQ(GetError<EIdException>(server.Url("/0")),
              "Too many redirects: " + server.Url("/0") + " was sent on more than 5 times");
    // Two requests for the loop, then six for /0 to /5: five redirects are followed and the sixth,
    // to /6, is refused unasked. 2 + 6 = 8.
    EXPECT_EQ(server.Requests().size(), 8u);
    EXPECT_EQ(sink.Text, "");
}

TEST_F(CurlTransport, KeepsTheConnectionFromOneFileToTheNext) {
    for (int i = 0; i < 3; ++i)
        server.Add(Ok);
    for (int i = 0; i < 3; ++i)
        http.Get(server.Url("/" + std::to_string(i)), sink);
    // The sink is not cleared between the fetches, so the three bodies stand one after another.
    EXPECT_EQ(sink.Text, "bodybodybody");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(CurlTransport, LimitsAndCutsFailAsThePlainTransportSays) {
    // One byte more than the limit of 999 passed below, the smallest body that must be refused.
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 200 OK", "", std::string(1000, 'x')));
    try {
        http.Get(server.Url("/big"), sink, 999);
        FAIL();
    } catch (const EIdSocketError& e) {
        EXPECT_STREQ(e.what(), "Answer body larger than the limit of 999 bytes");
    }
    // Nine bytes of the 100 declared, then the connection closes; the message must give both
    // numbers.
    server.Add("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", true);
    EXPECT_EQ(GetError<EIdSocketError>(server.Url("/t")),
              "Connection closed after 9 of 100 bytes of the answer's body");
    server.AddSilence();
    // Shortened to keep the test quick. The message quotes this value, so the two change together.
    http.SetIdleTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(GetError<EIdSocketError>(server.Url("/s")),
              "Read timed out: no data from 127.0.0.1:" + std::to_string(server.Port()) +
                  " for 300 milliseconds");
}

TEST_F(CurlTransport, TooSlowAServerFails) {
    // The first piece is the header, each later one a single byte, and the stream never ends by
    // itself.
    bool header = true;
    server.AddStream(
        [&](std::string& piece) {
            piece = header ? "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" : "x";
            header = false;
            return true;
        },
        std::chrono::milliseconds(50));
    // This time also serves as the window of the speed check. A byte every 50 ms keeps the idle
    // timeout from firing, yet gives only about ten body bytes in 500 ms, far below the 1000 asked
    // for, so just the speed check can end the fetch.
    http.SetIdleTimeout(std::chrono::milliseconds(500));
    http.SetMinimumBytesPerWindow(1000);
    EXPECT_EQ(GetError<EIdSocketError>(server.Url("/slow")),
              "Read too slow: fewer than 1000 bytes from 127.0.0.1:" + std::to_string(server.Port()) +
                  " in 500 milliseconds");
}

TEST_F(CurlTransport, ARefusedConnectionNamesTheHost) {
    // Starting a server and destroying it yields a port on which nothing listens any more. URL and
    // port must be copied before the reset.
    auto closed = std::make_unique<TScriptedHttpServer>();
    const std::string url = closed->Url("/x");
    const std::string port = std::to_string(closed->Port());
    closed.reset();
    EXPECT_EQ(GetError<EIdSocketError>(url), "Cannot connect to 127.0.0.1:" + port + ": Connection refused");
    EXPECT_EQ(GetError<EIdException>("gopher://127.0.0.1/x"), "Unknown Protocol");
}

TEST_F(CurlTransport, AnExceptionFromANoticeEndsTheGet) {
    server.Add(Ok);
    server.Add(Ok);
    // The exception has to come out of Get with its own type, not turned into a transport error.
    http.OnWork = [](TWorkMode, int64_t) { throw EInvalidOperation("refused"); };
    EXPECT_THROW(http.Get(server.Url("/1"), sink), EInvalidOperation);
    http.OnWork = nullptr;
    // The first fetch may have delivered bytes before its notice threw. The second one shows that
    // the client still works after the abort.
    sink.Text.clear();
    http.Get(server.Url("/2"), sink);
    EXPECT_EQ(sink.Text, "body");
}

TEST_F(CurlTransport, GoesThroughTheProxyOfTheEnvironmentUnlessNoProxyNamesTheHost) {
    TScriptedHttpServer proxy;
    environment.Set("http_proxy", proxy.Url(""));
    proxy.Add(Ok);
    // Names under .invalid never resolve, so this body can come only through the proxy, which is
    // sent the whole URL in the request line.
    const std::string url = "http://patch.example.invalid/tavik/beta/tavikversions.ini";
    http.Get(url, sink);
    EXPECT_EQ(sink.Text, "body");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_THAT(proxy.Requests()[0], StartsWith("GET " + url + " HTTP/1.1\r\n"));

    environment.Set("no_proxy", "localhost,127.0.0.1");
    server.Add(Ok);
    http.Get(server.Url("/direct"), sink);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(CurlTransport, AProxyAskingForASignInOrGoneIsNamed) {
    TScriptedHttpServer proxy;
    environment.Set("http_proxy", proxy.Url(""));
    proxy.Add(TScriptedHttpServer::Response("HTTP/1.1 407 Proxy Authentication Required",
                                            "Proxy-Authenticate: Basic realm=\"office\"\r\n", "sign in"));
    const std::string name = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(GetError<EIdHTTPProtocolException>("http://patch.example.invalid/x"),
              "The proxy " + name +
                  " asks for a sign-in, and it took none this program could give "
                  "(HTTP/1.1 407 Proxy Authentication Required)");
    // The body of the 407, "sign in", must not be taken for the file's content.
    EXPECT_EQ(sink.Text, "");

    auto gone = std::make_unique<TScriptedHttpServer>();
    // The same client goes on, so the changed variable has to take effect at its next fetch.
    environment.Set("http_proxy", gone->Url(""));
    const std::string goneName = "127.0.0.1:" + std::to_string(gone->Port());
    gone.reset();
    EXPECT_EQ(GetError<EIdSocketError>("http://patch.example.invalid/x"),
              "Cannot connect to proxy " + goneName + ": Connection refused");
}

// Redirects whose bodies never end: nobody reads a redirect's body, so none may hold a fetch, whether it
// streams without end or declares a length whose bytes never come.
struct THostileRedirect {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* Name;
    const char* Framing; // the header line that frames the body
    bool Streams;        // false: not one byte of the body comes
};

void PrintTo(const THostileRedirect& redirect, std::ostream* out) {
    *out << redirect.Name;
}

const THostileRedirect HostileRedirects[] = {
    {"EndlessChunks", "Transfer-Encoding: chunked\r\n", true},
    {"TeraByteLengthStreaming", "Content-Length: 1000000000000\r\n", true},
    {"PetaByteLengthSilent", "Content-Length: 1000000000000000\r\n", false},
};

// The signed mode's three kinds of fetch: the manifest (one GET under the manifest's limit), a file and a
// chunk (beside others in a batch).
enum class TFetchKind { Manifest, File, Chunk };

// GoogleTest calls this to print the parameter, and HostileRedirectName builds test names from it.
// The array is indexed by the enumerator's value, so it must keep the order of TFetchKind and gain
// an entry with each new kind.
void PrintTo(TFetchKind kind, std::ostream* out) {
    static const char* const kinds[] = {"Manifest", "File", "Chunk"};
    *out << kinds[static_cast<int>(kind)];
}

class HostileRedirect : public testing::TestWithParam<std::tuple<THostileRedirect, TFetchKind>> {
protected:
    // Accepts every body.
    struct TAnyBody : TDownloadCheck {
        void Write(const char*, std::size_t) override {}
        void Finish() override {}
    };

    // Fetches path, redirected to "/final" which answers "body"; returns what arrived.
    std::string Fetch(TFetchKind kind, const std::string& path) {
        const std::string url = server.Url(path);
        if (kind == TFetchKind::Manifest) {
            TIdHTTP http;
            TStringSink sink;
            http.Get(url, sink, ManifestSizeLimit());
            EXPECT_THAT(http.Urls(), ElementsAre(url, server.Url("/final")));
            return sink.Text;
        }
        const auto batch = NewDownloadBatch(2, 0);
        if (kind == TFetchKind::Chunk) {
            TBatchFetch fetch;
            fetch.Url = url;
            // Exactly the length of "body": bytes of the redirect's own body counted against this
            // limit would make the fetch fail.
            fetch.MaxBodySize = 4;
            batch->Start(fetch);
            // Wait moves the batch on; the loop ends when this fetch is done or Wait returns
            // false.
            while (!fetch.Done && batch->Wait()) {
            }
            // A batch stores a failure instead of throwing it. Thrown again here, it fails the
            // test with its own message.
            if (fetch.Failure)
                std::rethrow_exception(fetch.Failure);
            return fetch.Body.Text;
        }
        TBatchDownload download;
        download.Url = url;
        download.FileName = dir.File("file.dat");
        download.PartName = dir.File(".file.dat.part");
        download.Size = 4;
        download.NewCheck = [] { return std::make_unique<TAnyBody>(); };
        EXPECT_TRUE(batch->Start(download));
        while (!download.Done && batch->Wait()) {
        }
        if (download.Failure)
            std::rethrow_exception(download.Failure);
        // Until Land is called the download is not expected under its final name, so file.dat is
        // read only afterwards.
        download.Arrived->Land();
        return dir.Read("file.dat");
    }

    TScriptedHttpServer server;
    TTempDir dir;
};

std::string HostileRedirectName(const THostileRedirect& redirect, TFetchKind kind) {
    return std::string(redirect.Name) + "_" + testing::PrintToString(kind);
}

TEST_P(HostileRedirect, IsFollowedWithoutReadingItsBody) {
    const auto& [redirect, kind] = GetParam();
    // The empty line ends the header, so the client knows the new location before any byte of the
    // body.
    const std::string head =
        "HTTP/1.1 302 Found\r\nLocation: /final\r\n" + std::string(redirect.Framing) + "\r\n";
    if (redirect.Streams)
        AddEndlessAnswer(server, head, std::string(redirect.Framing).find("chunked") != std::string::npos);
    else
        server.Add(head); // and the connection stays open
    server.Add(Ok);
    EXPECT_EQ(Fetch(kind, "/start"), "body");
    // One request for /start and one for /final: the redirect was neither retried nor skipped.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_THAT(server.Requests()[1], StartsWith("GET /final HTTP/1.1\r\n"));
}

// Three redirects times three kinds of fetch give nine tests, with names such as
// EndlessChunks_File.
INSTANTIATE_TEST_SUITE_P(
    Fetches, HostileRedirect,
    testing::Combine(testing::ValuesIn(HostileRedirects),
                     testing::Values(TFetchKind::Manifest, TFetchKind::File, TFetchKind::Chunk)),
    [](const auto& info) { return HostileRedirectName(std::get<0>(info.param), std::get<1>(info.param)); });

TEST_F(CurlTransport, AShortRedirectOrErrorBodyKeepsTheConnectionALongErrorBodyIsNotRead) {
    // A body of exactly UnusedBodyLimit bytes is the longest this test expects to be read out, and
    // reading it to its end is what frees the connection for /next.
    server.Add(TScriptedHttpServer::Response("HTTP/1.1 302 Found", "Location: /next\r\n",
                                             std::string(UnusedBodyLimit, 'r')));
    server.Add(Ok);
    http.Get(server.Url("/first"), sink);
    EXPECT_EQ(sink.Text, "body");
    EXPECT_EQ(server.Connections(), 1) << "a redirect's short body is read out";
    // This body has no end, so the 404 can be reported only if the client stops without waiting
    // for the rest.
    AddEndlessAnswer(server, "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n", true);
    EXPECT_EQ(GetError<EIdHTTPProtocolException>(server.Url("/missing")), "HTTP/1.1 404 Not Found");
}

} // namespace

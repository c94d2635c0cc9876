// The answer reader fed from memory, piece by piece, as a socket would deliver it.
#include "net/HttpTransfer.h"
#include "platform/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tavik;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Hands out the pieces one read at a time (never more than one piece per read), then the end.
class TPieceSource : public THttpSource {
public:
    explicit TPieceSource(std::vector<std::string> pieces) : FPieces(std::move(pieces)) {}
    // Returns at most the rest of the current piece: a 9-byte piece read with room for 4 comes as
    // 4, 4 and 1 bytes.
    std::size_t ReadSome(char* data, std::size_t size) override {
        // Skips used-up pieces and empty ones too, because a return of 0 means the end of the
        // connection.
        while (FIndex < FPieces.size() && FOffset == FPieces[FIndex].size()) {
            ++FIndex;
            FOffset = 0;
        }
        if (FIndex == FPieces.size())
            return 0;
        const std::size_t n = std::min(size, FPieces[FIndex].size() - FOffset);
        FPieces[FIndex].copy(data, n, FOffset);
        FOffset += n;
        return n;
    }

private:
    std::vector<std::string> FPieces;
    std::size_t FIndex = 0, FOffset = 0;
};

// The sink and the lists only grow, so each case in a loop needs a fresh one.
struct TReceived {
    THttpAnswer Answer;
    TStringSink Sink;
    std::vector<int64_t> Begins, Works;
};

// Fills r by reference instead of returning it, so what arrived before an exception can still be
// examined, as the limit test does. The defaults mean practically no body limit and the reader's
// usual buffer.
void Receive(TReceived& r, std::vector<std::string> pieces, uint64_t maxBodySize = UINT64_MAX,
             std::size_t bufferSize = AnswerBufferSize) {
    TPieceSource source(std::move(pieces));
    THttpNotices notices{[&](TWorkMode, int64_t n) { r.Begins.push_back(n); },
                         [&](TWorkMode, int64_t n) { r.Works.push_back(n); }};
    ReceiveAnswer(source, r.Sink, notices, maxBodySize, r.Answer, bufferSize);
}

TEST(HttpTransfer, ContentLengthBodyGoesToTheSinkWithNotices) {
    TReceived r;
    // "Hello" arrives in the same read as the header and must not be lost with it. The work counts
    // 5 and 11 are running totals, not the sizes of the pieces.
    Receive(r, {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nHello", " World"});
    EXPECT_EQ(r.Sink.Text, "Hello World");
    EXPECT_EQ(r.Answer.Status, 200);
    EXPECT_EQ(r.Answer.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.Answer.KeepAlive);
    EXPECT_THAT(r.Begins, ElementsAre(11));
    EXPECT_THAT(r.Works, ElementsAre(5, 11));
}

TEST(HttpTransfer, ChunkedBodyGivesABeginNoticePerChunk) {
    TReceived r;
    // The first chunk is cut after "Hel", giving the counts 3 and 5; the count then starts again
    // for the 6 bytes of the second. The extension after the semicolon is ignored.
    Receive(r, {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHel",
                "lo\r\n6;ext=1\r\n World\r\n", "0\r\n\r\n"});
    EXPECT_EQ(r.Sink.Text, "Hello World");
    EXPECT_THAT(r.Begins, ElementsAre(5, 6));
    EXPECT_THAT(r.Works, ElementsAre(3, 5, 6));
    EXPECT_TRUE(r.Answer.KeepAlive);
}

TEST(HttpTransfer, CloseDelimitedBodyDeclaresZeroAndEndsTheConnection) {
    TReceived r;
    Receive(r, {"HTTP/1.1 200 OK\r\n\r\nabc", "def"});
    EXPECT_EQ(r.Sink.Text, "abcdef");
    EXPECT_THAT(r.Begins, ElementsAre(0));
    EXPECT_THAT(r.Works, ElementsAre(3, 6));
    // The close was the only mark of the body's end, so nothing is left to reuse, although
    // HTTP/1.1 keeps connections by default.
    EXPECT_FALSE(r.Answer.KeepAlive);
}

TEST(HttpTransfer, EmptyBodiesRaiseNoNotices) {
    // Three ways to have no body: by status, by length and by a lone last chunk. The 204 declares
    // no length and must not be read until the close, or KeepAlive would be false.
    for (const char* raw : {"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"}) {
        TReceived r;
        Receive(r, {raw});
        EXPECT_EQ(r.Sink.Text, "") << raw;
        EXPECT_TRUE(r.Begins.empty() && r.Works.empty()) << raw;
        EXPECT_TRUE(r.Answer.KeepAlive) << raw;
    }
}

TEST(HttpTransfer, ErrorBodyIsReadButNotWritten) {
    TReceived r;
    Receive(r, {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"});
    EXPECT_EQ(r.Answer.Status, 404);
    EXPECT_EQ(r.Answer.StatusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.Sink.Text, "");
    // The notice appears although the sink stays empty: the 9 bytes are still taken off the
    // connection, so that the next answer begins at its own status line.
    EXPECT_THAT(r.Begins, ElementsAre(9));
    EXPECT_TRUE(r.Answer.KeepAlive);
}

TEST(HttpTransfer, InterimAnswersAreSkipped) {
    TReceived r;
    // Both answers come in one piece, so the reader has to go on with what is left in its buffer
    // after the 100.
    Receive(r, {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(r.Answer.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.Sink.Text, "ok");
}

TEST(HttpTransfer, StatusLineIsReportedAsReceivedWithOrWithoutReason) {
    struct TCase {
        std::vector<std::string> Pieces;
        int Status;
        const char* StatusLine;
        const char* Body; // what reaches the sink
    };
    // The second case parts CR from LF. The blank after a 404 without a reason is kept in the
    // status line. 099 reads as 99, which is outside the 1xx range, so it is a final answer and is
    // not skipped.
    const std::vector<TCase> cases = {
        {{"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"}, 200, "HTTP/1.1 200", "ok"},
        {{"HTTP/1.1 200", "\r", "\nContent-Length: 2\r\n\r\nok"}, 200, "HTTP/1.1 200", "ok"},
        {{"HTTP/1.1 204\r\n\r\n"}, 204, "HTTP/1.1 204", ""},
        {{"HTTP/1.1 404\r\nContent-Length: 3\r\n\r\nabc"}, 404, "HTTP/1.1 404", ""},
        {{"HTTP/1.1 100\r\n\r\nHTTP/1.1 302\r\nContent-Length: 0\r\n\r\n"}, 302, "HTTP/1.1 302", ""},
        {{"HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n"}, 404, "HTTP/1.1 404 ", ""},
        {{"HTTP/1.1 099 Odd\r\nContent-Length: 0\r\n\r\n"}, 99, "HTTP/1.1 099 Odd", ""},
        // A body that looks like a bare status line is body, not a status line.
        {{"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n", "HTTP/1.1 200\r"},
         200,
         "HTTP/1.1 200 OK",
         "HTTP/1.1 200\r"},
    };
    for (const TCase& c : cases) {
        TReceived r;
        Receive(r, c.Pieces);
        EXPECT_EQ(r.Answer.Status, c.Status) << c.StatusLine;
        EXPECT_EQ(r.Answer.StatusLine, c.StatusLine);
        EXPECT_EQ(r.Sink.Text, c.Body) << c.StatusLine;
        EXPECT_TRUE(r.Answer.KeepAlive) << c.StatusLine;
    }
}

TEST(HttpTransfer, ConnectionHeaderAndVersionDecideReuse) {
    struct TCase {
        const char* Raw;
        bool KeepAlive;
    };
    // HTTP/1.0 closes unless the header says keep-alive, and the header's case does not matter. In
    // the last case bytes follow the one-byte body before anything more was asked for, so the
    // connection cannot be matched to a next request.
    for (const TCase& c :
         {TCase{"HTTP/1.1 200 OK\r\nConnection: CLOSE\r\nContent-Length: 1\r\n\r\nx", false},
          TCase{"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false},
          TCase{"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", true},
          TCase{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200 OK\r\n", false}}) {
        TReceived r;
        Receive(r, {c.Raw});
        EXPECT_EQ(r.Answer.KeepAlive, c.KeepAlive) << c.Raw;
        EXPECT_EQ(r.Sink.Text, "x");
    }
}

TEST(HttpTransfer, DatesAreTakenFromTheirHeaders) {
    TReceived r;
    Receive(r, {"HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                "Last-Modified: Sat, 05 Nov 1994 08:49:37 GMT\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_EQ(r.Answer.Date, UtcToLocalDateTime(784111777));
    EXPECT_EQ(r.Answer.LastModified, UtcToLocalDateTime(784111777 - 86400));
}

// Message is a part of the expected error text, not the whole of it.
struct TBrokenCase {
    std::vector<std::string> Pieces;
    const char* Message;
};

TEST(HttpTransfer, CutOrMalformedAnswersFail) {
    // No bytes at all and a cut header give different messages. A status must have exactly three
    // digits, so 20 and 2000 are refused. The fifth case has its whole chunk of 5 bytes but lacks
    // the closing zero chunk, so it still counts as cut.
    const std::vector<TBrokenCase> cases = {
        {{}, "Connection closed before an answer arrived"},
        {{"HTTP/1.1 200 OK\r\nContent-Le"}, "Connection closed inside the answer's header"},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, "Connection closed after 3 of 10 bytes"},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"},
         "inside the answer's chunked body"},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n"},
         "chunked body after 5 bytes"},
        {{"garbage\r\n\r\n"}, "Invalid HTTP answer"},
        {{"HTTP/1.1 20\r\n\r\n"}, "Invalid HTTP answer"},
        {{"HTTP/1.1 2000\r\n\r\n"}, "Invalid HTTP answer"},
        {{"HTTP/1.1 200\r"}, "Connection closed inside the answer's header"},
        {{"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"}, "Invalid HTTP answer"},
        {{"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n"}, "Invalid HTTP answer"},
        // Lengths above the signed 64-bit range would reach the notices as negative counts.
        {{"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nabc"}, "bad Content-Length"},
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabc"}, "bad chunk"},
    };
    for (const TBrokenCase& c : cases) {
        TReceived r;
        try {
            Receive(r, c.Pieces);
            // Records the failure without leaving the function, as FAIL would, so the remaining
            // cases still run.
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const EIdSocketError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
        }
    }
}

TEST(HttpTransfer, SuccessBodyAboveTheLimitFails) {
    for (const char* raw :
         {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef", "HTTP/1.1 200 OK\r\n\r\nabcdef",
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"}) {
        TReceived r;
        try {
            Receive(r, {raw}, 5);
            ADD_FAILURE() << "no error for " << raw;
        } catch (const EIdSocketError& e) {
            EXPECT_STREQ(e.what(), "Answer body larger than the limit of 5 bytes");
        }
        // Without a Content-Length the excess shows only while reading: the chunks of 3 and 3 pass
        // the limit of 5 at the second. Part of the body may therefore be in the sink, but no more
        // than the limit.
        EXPECT_LE(r.Sink.Text.size(), 5u);
    }
    TReceived atLimit;
    // A body of exactly the limit is accepted.
    Receive(atLimit, {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde"}, 5);
    EXPECT_EQ(atLimit.Sink.Text, "abcde");
}

TEST(HttpTransfer, ErrorBodyAboveTheLimitIsLeftUnread) {
    TReceived r;
    // An error answer over the limit raises nothing, since its status is what the caller needs.
    // The 6 bytes stay on the connection, which therefore cannot be kept.
    Receive(r, {"HTTP/1.1 404 Not Found\r\nContent-Length: 6\r\n\r\nabcdef"}, 5);
    EXPECT_EQ(r.Answer.Status, 404);
    EXPECT_FALSE(r.Answer.KeepAlive);
}

// A buffer smaller than the answer: the body streams through it, a header must fit in it whole.
TEST(HttpTransfer, SmallBufferStreamsBodiesButNotLongHeaders) {
    const std::string body(1000, 'b');
    TReceived streamed;
    // The header takes 38 bytes with its line ends and just fits into 40, while the body is 25
    // times the buffer.
    Receive(streamed, {"HTTP/1.1 200\r\nContent-Length: 1000\r\n\r\n" + body}, UINT64_MAX, 40);
    EXPECT_EQ(streamed.Answer.StatusLine, "HTTP/1.1 200");
    EXPECT_EQ(streamed.Sink.Text, body);
    TReceived chunked;
    // 3e8 is 1000 in hexadecimal, so a single chunk is far larger than the 64-byte buffer and must
    // be passed on in parts.
    Receive(chunked,
            {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + body + "\r\n0\r\n\r\n"},
            UINT64_MAX, 64);
    EXPECT_EQ(chunked.Sink.Text, body);

    TReceived tooLong;
    try {
        // The X-Long line alone is 110 bytes with its line end.
        Receive(tooLong, {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(100, 'a') + "\r\n\r\n"}, UINT64_MAX,
                64);
        ADD_FAILURE() << "a header longer than the buffer passed";
    } catch (const EIdSocketError& e) {
        EXPECT_STREQ(e.what(), "Invalid HTTP answer: line too long");
    }
}

TEST(HttpTransfer, ExceptionsFromNoticesAndSinkPropagate) {
    TPieceSource source({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"});
    TStringSink sink;
    THttpAnswer answer;
    // The begin notice is the one that throws, so the work notice can be left null.
    THttpNotices notices{[](TWorkMode, int64_t) { throw EInvalidOperation("bar refused"); }, nullptr};
    EXPECT_THROW(ReceiveAnswer(source, sink, notices, UINT64_MAX, answer), EInvalidOperation);
    // The begin notice comes before the first write, so an exception from it leaves the sink
    // untouched.
    EXPECT_EQ(sink.Text, "");
}

} // namespace

/*
 * Plays a table of raw HTTP answers to the program's client and compares each result with the
 * expected text. A run picks a case by turn, cuts its bytes at random, queues them on the scripted
 * server and then makes the request; queueing comes first because the server drops a connection
 * for which nothing is scripted. Body and error message are folded into one string, so a single
 * comparison judges both. One client serves many runs, while server and client are renewed on
 * separate conditions.
 */
#include "common/InterimAnswers.h"

#include "common/ScriptedHttpServer.h"
#include "net/Http.h"
#include "platform/Errors.h"

#include <algorithm>
#include <memory>

namespace tavik::test {
namespace {

const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Picks up to four offsets, sorts them and slices between them, so the pieces joined give the
// answer again. Offsets 3, 3 and 7 in 10 bytes yield pieces of 3, 4 and 3 bytes, the repeated
// offset being skipped. The answer needs at least 2 bytes, or the range 1 to size - 1 is empty.
std::vector<std::string> Cut(const std::string& answer, std::mt19937_64& random) {
    std::vector<std::size_t> cuts(std::uniform_int_distribution<int>(0, 4)(random));
    for (std::size_t& cut : cuts)
        cut = std::uniform_int_distribution<std::size_t>(1, answer.size() - 1)(random);
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        if (cut > from)
            pieces.push_back(answer.substr(from, cut - from));
        from = std::max(from, cut);
    }
    pieces.push_back(answer.substr(from));
    return pieces;
}

std::string Outcome(TIdHTTP& http, const std::string& url) {
    TStringSink sink;
    try {
        http.Get(url, sink);
        // The prefix keeps an empty body distinct from an error: the 204 case expects "body " with
        // nothing after it.
        return "body " + sink.Text;
    } catch (const Exception& error) {
        return error.what();
    }
}

std::string Describe(const TInterimCase& c, const std::vector<std::string>& pieces, const std::string& got) {
    std::string text = std::string(c.Name) + ": pieces";
    for (const std::string& piece : pieces)
        text += " [" + piece + "]";
    return text + " gave \"" + got + "\", expected \"" + c.Outcome + "\"";
}

} // namespace

const std::vector<TInterimCase>& InterimCases() {
    static const std::vector<TInterimCase> cases = {
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + Ok, "body ok"},
        {"102 then 200", "HTTP/1.1 102 Processing\r\n\r\n" + Ok, "body ok"},
        {"103 with headers then 200",
         "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\nDate: Tue, 01 Dec 2026 10:00:00 "
         "GMT\r\n\r\n" +
             Ok,
         "body ok"},
        {"three interim answers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n" + Ok, "body ok"},
        {"100 without reason then 200 without reason",
         "HTTP/1.1 100\r\n\r\nHTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", "body ok"},
        {"100 then chunked 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n1\r\no\r\n1\r\nk\r\n0\r\n\r\n",
         "body ok"},
        {"100 then 200 ended by the close", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nok",
         "body ok"},
        {"100 then 200 with bytes after it", "HTTP/1.1 100 Continue\r\n\r\n" + Ok + "HTTP/1.1 200", "body ok",
         true},
        {"100 then 404",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 404 Not Found"},
        {"100 then 204", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", "body "},
        {"101 is final", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
         "HTTP/1.1 101 Switching Protocols"},
        {"100 then the close", "HTTP/1.1 100 Continue\r\n\r\n", "Connection closed before an answer arrived"},
        {"100 then half a header", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Le",
         "Connection closed inside the answer's header"},
        {"100 then a short body",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nok",
         "Connection closed after 2 of 5 bytes of the answer's body"},
        {"100 with a body length", "HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\n" + Ok, "body ok"},
    };
    return cases;
}

TInterimRun RunInterimAnswers(uint64_t runs, std::mt19937_64& random) {
    TInterimRun result;
    auto http = std::make_unique<TIdHTTP>();
    std::unique_ptr<TScriptedHttpServer> server;
    for (uint64_t i = 0; i < runs; ++i) {
        // True for i = 0 as well, so server is set before its first use.
        if (i % 200 == 0)
            server = std::make_unique<TScriptedHttpServer>();
        // With 15 cases, i = 17 takes index 2, the 103 with headers.
        const TInterimCase& c = InterimCases()[i % InterimCases().size()];
        const std::vector<std::string> pieces = Cut(c.Answer, random);
        const auto gap = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1)(random));
        // The source owns a copy of the pieces and its position, since a server thread calls it.
        // Returning false makes the server close, which is what ends the body in the case without
        // a length.
        server->AddStream(
            [pieces, next = std::size_t{0}](std::string& piece) mutable {
                if (next == pieces.size())
                    return false;
                piece = pieces[next++];
                return true;
            },
            gap);
        const std::string got = Outcome(*http, server->Url("/tavik/beta/tavikversions.ini"));
        ++result.Runs;
        if (got != c.Outcome) {
            ++result.FailuresByCase[c.Name];
            // Only the first failure is described; later ones are just counted.
            if (result.Failures++ == 0)
                result.FirstFailure = Describe(c, pieces, got);
        }
        if (c.BytesAfter)
            http = std::make_unique<TIdHTTP>();
    }
    return result;
}

} // namespace tavik::test

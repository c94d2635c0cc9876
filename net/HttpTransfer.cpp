#include "net/HttpTransfer.h"

#include "net/HttpDate.h"
#include "net/Limits.h"
#include "platform/Errors.h"

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace tavik {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

constexpr std::uint32_t HeaderLimit = 64 * 1024;

// Feeds the parsed pieces of one answer to the sink and the notice handlers. Exceptions cannot cross
// the parser, so they are kept and rethrown by the reading loop.
class TAnswerParser : public http::basic_parser<false> {
public:
    TAnswerParser(THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize, THttpAnswer& answer)
        : FSink(sink), FNotices(notices), FMaxBodySize(maxBodySize), FAnswer(answer) {
        eager(true);
        header_limit(HeaderLimit);
        body_limit(boost::none); // downloads have no size limit but maxBodySize
    }

    std::exception_ptr Failure;
    bool Abandoned = false; // an error body too large to drain; the connection must go
    uint64_t BodyBytes = 0;
    bool StatusSeen = false;
    // The status line came without the blank before its (empty) reason, which the reader added for the
    // parser's sake; the status line reported is the one received.
    bool BareStatus = false;

private:
    template <class F> void Guard(error_code& ec, F&& f) {
        try {
            f();
        } catch (...) {
            Failure = std::current_exception();
            ec = http::error::bad_alloc; // any code stops the parser
        }
    }

    bool ToSink() const { return FAnswer.Status >= 200 && FAnswer.Status <= 299; }

    void Begin(uint64_t length) {
        FSinceBegin = 0;
        if (FNotices.OnWorkBegin)
            FNotices.OnWorkBegin(TWorkMode::wmRead, static_cast<int64_t>(length));
    }

    // False when the body would pass the limit: a 2xx body fails, any other is abandoned. An error's
    // body is never used: beyond the largest body read whole (the manifest) it costs the connection
    // rather than hold the program while a server sends one without end.
    bool Admit(uint64_t bytes) {
        const uint64_t limit = ToSink() ? FMaxBodySize : std::min(FMaxBodySize, ManifestSizeLimit());
        if (bytes <= limit && BodyBytes <= limit - bytes)
            return true;
        if (ToSink())
            throw EIdAnswerTooLarge("Answer body larger than the limit of " + std::to_string(FMaxBodySize) +
                                    " bytes");
        Abandoned = true;
        return false;
    }

    std::size_t Deliver(string_view body, error_code& ec) {
        Guard(ec, [&] {
            if (!Admit(body.size()))
                return;
            BodyBytes += body.size();
            if (ToSink())
                FSink.Write(body.data(), body.size());
            FSinceBegin += body.size();
            if (FNotices.OnWork)
                FNotices.OnWork(TWorkMode::wmRead, static_cast<int64_t>(FSinceBegin));
        });
        if (Abandoned)
            ec = http::error::body_limit;
        return body.size();
    }

    // The code as its three digits came, "007" too.
    static std::string ThreeDigits(int code) {
        const std::string digits = std::to_string(code);
        return std::string(3 - digits.size(), '0') + digits;
    }

    void on_request_impl(http::verb, string_view, string_view, int, error_code& ec) override {
        ec = http::error::bad_method;
    }

    void on_response_impl(int code, string_view reason, int version, error_code& ec) override {
        Guard(ec, [&] {
            StatusSeen = true;
            FAnswer.Status = code;
            FAnswer.StatusLine = "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10) +
                                 " " + ThreeDigits(code);
            if (!BareStatus)
                FAnswer.StatusLine.append(" ").append(reason.data(), reason.size());
        });
    }

    void on_field_impl(http::field name, string_view, string_view value, error_code& ec) override {
        Guard(ec, [&] {
            if (name == http::field::date && !FSeenDate) {
                FSeenDate = true;
                FAnswer.Date = HttpDateToLocal(value);
            } else if (name == http::field::last_modified && !FSeenLastModified) {
                FSeenLastModified = true;
                FAnswer.LastModified = HttpDateToLocal(value);
                FAnswer.LastModifiedText.assign(value.data(), value.size());
            } else if (name == http::field::etag && FAnswer.ETag.empty()) {
                FAnswer.ETag.assign(value.data(), value.size());
            } else if (name == http::field::content_range && FAnswer.ContentRange.empty()) {
                FAnswer.ContentRange.assign(value.data(), value.size());
            }
        });
    }

    void on_header_impl(error_code& ec) override {
        Guard(ec, [&] {
            if (const auto length = content_length())
                FAnswer.Length = *length;
            if (ToSink())
                FSink.Start(FAnswer);
        });
    }

    // Notices carry lengths as signed 64-bit numbers: a larger one is no length a real server sends.
    static bool NoticeCanCarry(uint64_t length) { return length <= uint64_t{INT64_MAX}; }

    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
        if (chunked())
            return; // each chunk gets its own begin notice
        if (length && !NoticeCanCarry(*length)) {
            ec = http::error::bad_content_length;
            return;
        }
        Guard(ec, [&] {
            if (length && !Admit(*length))
                return;
            Begin(length.value_or(0));
        });
        if (Abandoned)
            ec = http::error::body_limit;
    }

    std::size_t on_body_impl(string_view body, error_code& ec) override { return Deliver(body, ec); }

    void on_chunk_header_impl(std::uint64_t size, string_view, error_code& ec) override {
        if (size == 0)
            return; // the last chunk carries no data
        if (!NoticeCanCarry(size)) {
            ec = http::error::bad_chunk;
            return;
        }
        Guard(ec, [&] {
            if (Admit(size))
                Begin(size);
        });
        if (Abandoned)
            ec = http::error::body_limit;
    }

    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
        return Deliver(body, ec);
    }

    void on_finish_impl(error_code&) override {}

    THttpSink& FSink;
    const THttpNotices& FNotices;
    const uint64_t FMaxBodySize;
    THttpAnswer& FAnswer;
    uint64_t FSinceBegin = 0;
    bool FSeenDate = false, FSeenLastModified = false;
};

// Leaves new bytes unset: a buffer is only ever read where it was filled, and clearing 256 KiB for every
// answer costs more than a small answer itself.
struct TUnsetChars : std::allocator<char> {
    template <typename U> struct rebind { using other = TUnsetChars; };
    void construct(char* p) noexcept { ::new (static_cast<void*>(p)) char; }
    void construct(char* p, char c) noexcept { *p = c; }
};

// The bytes received but not yet parsed.
class TReadBuffer {
public:
    explicit TReadBuffer(std::size_t size) : FData(size) {}
    const char* Data() const { return FData.data() + FBegin; }
    std::size_t Size() const { return FEnd - FBegin; }
    void Consume(std::size_t n) { FBegin += n; }

    // Reads more after what is kept; 0 when the peer has closed.
    std::size_t Fill(THttpSource& source) {
        if (FBegin == FEnd)
            FBegin = FEnd = 0;
        else if (FEnd == FData.size() && FBegin > 0) {
            std::memmove(FData.data(), FData.data() + FBegin, FEnd - FBegin);
            FEnd -= FBegin;
            FBegin = 0;
        }
        if (FEnd == FData.size())
            throw EIdSocketError("Invalid HTTP answer: line too long");
        const std::size_t n = source.ReadSome(FData.data() + FEnd, FData.size() - FEnd);
        FEnd += n;
        return n;
    }

    // Puts c before the kept byte at offset.
    void Insert(std::size_t offset, char c) {
        if (FEnd == FData.size())
            FData.push_back(0);
        char* at = FData.data() + FBegin + offset;
        std::memmove(at + 1, at, Size() - offset);
        *at = c;
        ++FEnd;
    }

private:
    std::vector<char, TUnsetChars> FData;
    std::size_t FBegin = 0, FEnd = 0;
};

// "HTTP/1.1 404" ended by CR: a status line without a reason phrase, which servers send and the
// parser refuses for the missing blank before the reason.
bool IsBareStatusLine(std::string_view text) {
    constexpr std::string_view Shape = "HTTP/9.9 999\r";
    if (text.size() < Shape.size())
        return false;
    for (std::size_t i = 0; i < Shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (Shape[i] == '9' ? !digit : text[i] != Shape[i])
            return false;
    }
    return true;
}

// Gives the parser the blank it wants before an empty reason, while the answer's start line is unread.
void MendBareStatusLine(TReadBuffer& buffer, TAnswerParser& parser) {
    constexpr std::size_t ReasonAt = 12;
    if (parser.StatusSeen || !IsBareStatusLine(std::string_view(buffer.Data(), buffer.Size())))
        return;
    buffer.Insert(ReasonAt, ' ');
    parser.BareStatus = true;
}

std::string CutShortText(const TAnswerParser& parser) {
    if (!parser.is_header_done())
        return "Connection closed inside the answer's header";
    if (const auto length = parser.content_length())
        return "Connection closed after " + std::to_string(parser.BodyBytes) + " of " +
               std::to_string(*length) + " bytes of the answer's body";
    return "Connection closed inside the answer's chunked body after " + std::to_string(parser.BodyBytes) +
           " bytes";
}

// The peer closed: finishes a close-delimited body, fails any other.
void FinishAtEof(TAnswerParser& parser) {
    if (!parser.got_some())
        throw EIdSocketError("Connection closed before an answer arrived");
    error_code ec;
    parser.put_eof(ec);
    if (parser.Failure)
        std::rethrow_exception(parser.Failure);
    if (ec)
        throw EIdSocketError(CutShortText(parser));
}

} // namespace

void ReceiveAnswer(THttpSource& source, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
                   THttpAnswer& answer, std::size_t bufferSize) {
    TReadBuffer buffer(bufferSize);
    std::optional<TAnswerParser> parser;
    parser.emplace(sink, notices, maxBodySize, answer);
    for (;;) {
        if (parser->is_done()) {
            if (answer.Status / 100 != 1 || answer.Status == 101)
                break;
            answer = THttpAnswer{}; // an interim answer; the real one follows
            parser.emplace(sink, notices, maxBodySize, answer);
        }
        error_code ec = http::error::need_more;
        if (buffer.Size() > 0) {
            MendBareStatusLine(buffer, *parser);
            ec = {};
            buffer.Consume(parser->put(boost::asio::buffer(buffer.Data(), buffer.Size()), ec));
            if (parser->Failure)
                std::rethrow_exception(parser->Failure);
            if (parser->Abandoned) {
                answer.KeepAlive = false;
                return;
            }
            if (ec && ec != http::error::need_more)
                throw EIdSocketError("Invalid HTTP answer: " + ec.message());
        }
        if (parser->is_done() || (ec != http::error::need_more && buffer.Size() > 0))
            continue;
        if (buffer.Fill(source) == 0) {
            FinishAtEof(*parser);
            answer.KeepAlive = false;
            return;
        }
    }
    // Bytes nobody asked for would be taken as the next answer: such a connection is not reused.
    answer.KeepAlive = parser->keep_alive() && buffer.Size() == 0;
}

} // namespace tavik

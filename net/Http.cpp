#include "net/Http.h"

#include "net/HttpConnection.h"
#include "net/HttpTransfer.h"
#include "net/HttpUrl.h"
#include "net/Limits.h"
#include "platform/Errors.h"

namespace tavik {

struct TIdHTTP::TImpl {
    explicit TImpl(const TIdHTTP& owner) : Owner(owner) {}
    const TIdHTTP& Owner; // its settings
    std::unique_ptr<THttpConnection> Connection;
    std::string ConnectionKey; // "host:port" the connection goes to

    // The kept connection when it goes to the same place and is still usable, else a new one.
    // Returns true when the connection is a kept one.
    bool Open(const THttpUrl& url) {
        const std::string key = url.Host + ":" + std::to_string(url.Port);
        const bool reuse = Connection && ConnectionKey == key && !Connection->IsStale();
        if (!reuse) {
            Close();
            Connection = std::make_unique<THttpConnection>(url.Host, url.Port, Owner.FIdleTimeout);
            ConnectionKey = key;
        }
        Connection->BeginExchange(Owner.FIdleTimeout, Owner.FMinimumBytesPerWindow);
        return reuse;
    }

    void Close() {
        Connection.reset();
        ConnectionKey.clear();
    }

    // One request and its answer. A kept connection the server dropped before answering is retried
    // once on a new one; any failure closes the connection.
    void Exchange(const THttpUrl& url, THttpSink& sink, const THttpNotices& notices, uint64_t maxBodySize,
                  const std::string& extraHeaders, THttpAnswer& answer) {
        const std::string request = BuildGetRequest(url, extraHeaders);
        for (bool retried = false;; retried = true) {
            const bool reused = Open(url);
            try {
                answer = THttpAnswer{};
                Connection->Send(request);
                ReceiveAnswer(*Connection, sink, notices, maxBodySize, answer);
                break;
            } catch (const EIdSocketError&) {
                const bool retry =
                    reused && !retried && Connection->Received() == 0 && !Connection->TimedOut();
                Close();
                if (!retry)
                    throw;
            } catch (...) {
                Close();
                throw;
            }
        }
        if (!answer.KeepAlive)
            Close();
    }
};

TIdHTTP::TIdHTTP() : FImpl(std::make_unique<TImpl>(*this)) {}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& url, THttpSink& sink, uint64_t maxBodySize,
                  const std::string& extraHeaders) {
    StartGet(url);
    const THttpUrl target = SplitHttpUrl(url);
    THttpAnswer answer;
    try {
        FImpl->Exchange(target, sink, THttpNotices{OnWorkBegin, OnWork}, maxBodySize, extraHeaders, answer);
    } catch (...) {
        KeepAnswer(answer);
        throw;
    }
    KeepAnswer(answer);
    if (answer.Status < 200 || answer.Status > 299)
        throw EIdHTTPProtocolException(answer.Status, answer.StatusLine);
}

void TIdHTTP::SetMaxBytesPerSecond(uint64_t) {
    // The keyless build sends its requests as they always were: no cap.
}

} // namespace tavik

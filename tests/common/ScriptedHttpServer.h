// An HTTP server on 127.0.0.1 for tests: it records the raw bytes of every request and answers each one
// with the next scripted raw response, byte for byte as given (so malformed and cut answers are possible).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavik::test {

class TScriptedHttpServer {
public:
    // Listens on 127.0.0.1 with a port of the system's choice; serves until destroyed.
    TScriptedHttpServer();
    ~TScriptedHttpServer();
    TScriptedHttpServer(const TScriptedHttpServer&) = delete;
    TScriptedHttpServer& operator=(const TScriptedHttpServer&) = delete;

    // Answers the next request with these bytes, then closes the connection when closeAfter is set.
    // Add("", true) drops the connection without an answer.
    void Add(const std::string& rawResponse, bool closeAfter = false);
    // Same, sent as separate writes with a short pause between them, so the client reads them apart.
    void AddPieces(const std::vector<std::string>& pieces, bool closeAfter = false);
    // Reads the next request and never answers it (the connection stays open until the server stops).
    void AddSilence();
    // Answers the next request with the pieces next() hands out, gap apart, until it returns false or
    // the client goes away; then closes the connection. Endless and trickling bodies without memory.
    using TPieceSource = std::function<bool(std::string& piece)>;
    void AddStream(TPieceSource next, std::chrono::milliseconds gap = std::chrono::milliseconds(0));

    uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;
    // The raw bytes of every complete request received so far (request line to the blank line), in order.
    std::vector<std::string> Requests() const;
    // The number of connections accepted so far.
    int Connections() const;

    // A response with the status line, the headers (each ending in CR LF) and a Content-Length body.
    static std::string Response(const std::string& statusLine, const std::string& headers,
                                const std::string& body);

private:
    struct TReply {
        std::vector<std::string> Pieces;
        bool CloseAfter = false;
        bool Silent = false;
        TPieceSource Stream;
        std::chrono::milliseconds Gap{0};
    };
    struct TConnection;
    struct TListener;
    void AcceptLoop();
    void Serve(TConnection& connection);
    bool ReadRequest(TConnection& connection, std::string& pending, std::string& request);
    bool NextReply(TReply& reply);
    void SendStream(TConnection& connection, const TReply& reply);
    bool Pause(std::chrono::milliseconds gap);

    std::unique_ptr<TListener> FListener;
    std::atomic<bool> FStopping{false}; // set once; every waiting thread then ends
    uint16_t FPort = 0;
    mutable std::mutex FLock;
    std::deque<TReply> FReplies;
    std::vector<std::string> FRequests;
    int FConnections = 0;
    std::thread FAcceptThread;
    std::vector<std::thread> FThreads; // one per connection
    std::vector<std::shared_ptr<TConnection>> FClients;
};

} // namespace tavik::test

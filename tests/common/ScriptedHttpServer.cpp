/*
 * Runs one accept thread and one thread for each connection, all answering from a single queue of
 * replies. A complete request, on whichever connection it arrives, is recorded and then takes the
 * reply at the front, so the order of requests decides who gets what; replies must be queued
 * before their request, as an empty queue drops the connection. FLock guards the queue, the
 * records and the connection lists, and is not held while bytes are sent. Waits for a client are
 * sliced so that FStopping is noticed soon, which lets the destructor join the threads.
 */
#include "ScriptedHttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>

namespace tavik::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto PieceGap = std::chrono::milliseconds(30);
// How often a waiting thread looks whether the server is stopping.
constexpr auto StopCheck = std::chrono::milliseconds(20);

bool SendAll(tcp::socket& socket, const std::string& bytes) {
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
    return !ec;
}

// Waits until the socket (or acceptor) is readable; false once stopping is set.
template <typename Socket>
bool WaitReadable(asio::io_context& context, Socket& socket, const std::atomic<bool>& stopping) {
    while (!stopping) {
        bool ready = false;
        socket.async_wait(Socket::wait_read, [&](const boost::system::error_code&) { ready = true; });
        // A context that has run out of work stays stopped, and run_for would return at once
        // without this.
        context.restart();
        context.run_for(StopCheck);
        if (ready)
            return true;
        boost::system::error_code ignored;
        // The handler refers to the local ready, so it is cancelled and run to its end before
        // ready goes out of scope. If the socket became readable just then, the next round finds
        // it still readable.
        socket.cancel(ignored);
        context.restart();
        context.run();
    }
    return false;
}

} // namespace

// One accepted connection: a socket with a context of its own, used by its serving thread only.
struct TScriptedHttpServer::TConnection {
    asio::io_context Context;
    // Declared after Context so that it is destroyed first; a socket must not outlive its context.
    tcp::socket Socket{Context};
};

struct TScriptedHttpServer::TListener {
    asio::io_context Context;
    tcp::acceptor Acceptor{Context};
};

TScriptedHttpServer::TScriptedHttpServer() : FListener(std::make_unique<TListener>()) {
    boost::system::error_code ec;
    // Port 0 lets the system choose; the chosen port is read back below, before the accept thread
    // starts.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    FListener->Acceptor.open(loopback.protocol(), ec);
    if (!ec)
        FListener->Acceptor.bind(loopback, ec);
    if (!ec)
        FListener->Acceptor.listen(16, ec);
    if (ec)
        throw std::runtime_error("cannot listen on 127.0.0.1: " + ec.message());
    FPort = FListener->Acceptor.local_endpoint().port();
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TScriptedHttpServer::~TScriptedHttpServer() {
    // Set before the shutdown, so a woken thread finds it. The lock is released before the joins,
    // because the threads being joined may still need it.
    FStopping = true;
    {
        // A thread blocked in a send to a client that stopped reading is woken by the shutdown.
        std::lock_guard lock(FLock);
        for (const auto& connection : FClients) {
            boost::system::error_code ignored;
            connection->Socket.shutdown(tcp::socket::shutdown_both, ignored);
        }
    }
    FAcceptThread.join(); // after it, nobody adds connection threads
    for (std::thread& thread : FThreads)
        thread.join();
}

void TScriptedHttpServer::Add(const std::string& rawResponse, bool closeAfter) {
    AddPieces({rawResponse}, closeAfter);
}

void TScriptedHttpServer::AddPieces(const std::vector<std::string>& pieces, bool closeAfter) {
    std::lock_guard lock(FLock);
    TReply reply;
    reply.Pieces = pieces;
    reply.CloseAfter = closeAfter;
    FReplies.push_back(std::move(reply));
}

void TScriptedHttpServer::AddSilence() {
    std::lock_guard lock(FLock);
    TReply reply;
    reply.Silent = true;
    FReplies.push_back(std::move(reply));
}

void TScriptedHttpServer::AddStream(TPieceSource next, std::chrono::milliseconds gap) {
    std::lock_guard lock(FLock);
    TReply reply;
    // The end of a stream is shown by closing, as its bytes need not state a length.
    reply.CloseAfter = true;
    reply.Stream = std::move(next);
    reply.Gap = gap;
    FReplies.push_back(std::move(reply));
}

std::string TScriptedHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

std::vector<std::string> TScriptedHttpServer::Requests() const {
    std::lock_guard lock(FLock);
    return FRequests;
}

int TScriptedHttpServer::Connections() const {
    std::lock_guard lock(FLock);
    return FConnections;
}

std::string TScriptedHttpServer::Response(const std::string& statusLine, const std::string& headers,
                                          const std::string& body) {
    return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

void TScriptedHttpServer::AcceptLoop() {
    while (WaitReadable(FListener->Context, FListener->Acceptor, FStopping)) {
        auto connection = std::make_shared<TConnection>();
        boost::system::error_code ec;
        FListener->Acceptor.accept(connection->Socket, ec);
        if (ec)
            continue;
        std::lock_guard lock(FLock);
        ++FConnections;
        FClients.push_back(connection);
        // The thread and FClients both hold the connection, so its socket still exists for the
        // destructor after serving has ended.
        FThreads.emplace_back([this, connection] { Serve(*connection); });
    }
}

// A request ends at its blank line; GET requests carry no body.
bool TScriptedHttpServer::ReadRequest(TConnection& connection, std::string& pending, std::string& request) {
    for (;;) {
        // Searched before reading, since one read may bring more than one request: the bytes past
        // the blank line stay in pending and are looked at first on the next call.
        if (const std::size_t end = pending.find("\r\n\r\n"); end != std::string::npos) {
            request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return true;
        }
        char buffer[4096];
        if (!WaitReadable(connection.Context, connection.Socket, FStopping))
            return false;
        boost::system::error_code ec;
        const std::size_t n = connection.Socket.read_some(asio::buffer(buffer), ec);
        if (ec || n == 0)
            return false;
        pending.append(buffer, n);
    }
}

// Waits for gap; false once the server stops.
bool TScriptedHttpServer::Pause(std::chrono::milliseconds gap) {
    const auto end = std::chrono::steady_clock::now() + gap;
    while (!FStopping) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        // A gap of 50 ms is slept as about 20, 20 and 10 ms, with FStopping looked at in between.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, StopCheck));
    }
    return false;
}

void TScriptedHttpServer::SendStream(TConnection& connection, const TReply& reply) {
    std::string piece;
    for (bool first = true; reply.Stream(piece); first = false) {
        if (!first && !Pause(reply.Gap))
            return;
        if (!SendAll(connection.Socket, piece))
            return; // the client has gone
    }
}

bool TScriptedHttpServer::NextReply(TReply& reply) {
    std::lock_guard lock(FLock);
    if (FReplies.empty())
        return false;
    reply = FReplies.front();
    FReplies.pop_front();
    return true;
}

void TScriptedHttpServer::Serve(TConnection& connection) {
    std::string pending, request;
    while (ReadRequest(connection, pending, request)) {
        {
            std::lock_guard lock(FLock);
            // Recorded before the answer goes out, so a client that has its answer finds its
            // request in Requests().
            FRequests.push_back(request);
        }
        TReply reply;
        if (!NextReply(reply))
            break; // nothing scripted: drop the connection
        if (reply.Silent) {
            // Pause returns false once the server stops, which is what ends this wait.
            while (Pause(StopCheck)) {
            }
            return;
        }
        // A streamed reply has no Pieces, so the loop below does nothing and CloseAfter ends the
        // connection.
        if (reply.Stream)
            SendStream(connection, reply);
        for (std::size_t i = 0; i < reply.Pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(PieceGap);
            if (!SendAll(connection.Socket, reply.Pieces[i]))
                return;
        }
        if (reply.CloseAfter)
            break;
    }
    boost::system::error_code ignored;
    // Tells the client that nothing follows; the socket object itself stays in FClients until the
    // server is destroyed.
    connection.Socket.shutdown(tcp::socket::shutdown_both, ignored);
}

} // namespace tavik::test

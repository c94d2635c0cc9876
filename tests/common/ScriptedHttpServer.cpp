#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavik::test {
namespace {

constexpr auto PieceGap = std::chrono::milliseconds(30);

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TScriptedHttpServer::TScriptedHttpServer() {
    if (pipe(FStop) != 0)
        throw std::runtime_error("pipe failed");
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListen, 16) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    FPort = ntohs(address.sin_port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TScriptedHttpServer::~TScriptedHttpServer() {
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = write(FStop[1], &wake, 1);
    FAcceptThread.join(); // after it, nobody adds connection threads
    for (std::thread& thread : FThreads)
        thread.join();
    for (int fd : FClients)
        close(fd);
    close(FListen);
    close(FStop[0]);
    close(FStop[1]);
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

// Waits for fd to become readable; false once the server stops.
bool TScriptedHttpServer::WaitReadable(int fd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    while (poll(entries, 2, -1) < 0) {
    }
    return (entries[1].revents & POLLIN) == 0;
}

void TScriptedHttpServer::AcceptLoop() {
    while (WaitReadable(FListen)) {
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(FLock);
        ++FConnections;
        FClients.push_back(fd);
        FThreads.emplace_back([this, fd] { Serve(fd); });
    }
}

// A request ends at its blank line; GET requests carry no body.
bool TScriptedHttpServer::ReadRequest(int fd, std::string& pending, std::string& request) {
    for (;;) {
        if (const std::size_t end = pending.find("\r\n\r\n"); end != std::string::npos) {
            request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return true;
        }
        char buffer[4096];
        if (!WaitReadable(fd))
            return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// Waits for gap; false once the server stops.
bool TScriptedHttpServer::Pause(std::chrono::milliseconds gap) {
    if (gap.count() == 0)
        return true;
    pollfd entry{FStop[0], POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(gap.count())) == 0;
}

void TScriptedHttpServer::SendStream(int fd, const TReply& reply) {
    std::string piece;
    for (bool first = true; reply.Stream(piece); first = false) {
        if (!first && !Pause(reply.Gap))
            return;
        if (!SendAll(fd, piece))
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

void TScriptedHttpServer::Serve(int fd) {
    std::string pending, request;
    while (ReadRequest(fd, pending, request)) {
        {
            std::lock_guard lock(FLock);
            FRequests.push_back(request);
        }
        TReply reply;
        if (!NextReply(reply))
            break; // nothing scripted: drop the connection
        if (reply.Silent) {
            while (WaitReadable(FStop[0])) {
            }
            return;
        }
        if (reply.Stream)
            SendStream(fd, reply);
        for (std::size_t i = 0; i < reply.Pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(PieceGap);
            if (!SendAll(fd, reply.Pieces[i]))
                return;
        }
        if (reply.CloseAfter)
            break;
    }
    shutdown(fd, SHUT_RDWR);
}

} // namespace tavik::test

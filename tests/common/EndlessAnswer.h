// Answers whose bodies go on for as long as a client reads them, for the limits that must stop reading.
#pragma once

#include "common/ScriptedHttpServer.h"
#include "net/Limits.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavik::test {

// Answers the next request with head (status line and header, ending in a blank line), then body bytes
// in pieces of 256 KiB (as chunks when chunked) until the client goes, or until more bytes than the
// largest limit the program ever applies (the manifest's) have gone: then the connection closes, so a
// client that reads the whole body fails on the cut instead of holding its test for ever.
inline void AddEndlessAnswer(TScriptedHttpServer& server, const std::string& head, bool chunked) {
    constexpr std::size_t Piece = 256 * 1024;
    const uint64_t enough = ManifestSizeLimit() + 16 * Piece;
    auto sent = std::make_shared<uint64_t>(0);
    server.AddStream([=](std::string& piece) {
        if (*sent > enough)
            return false;
        if (*sent == 0)
            piece = head;
        else if (chunked)
            piece = "40000\r\n" + std::string(Piece, 'e') + "\r\n";
        else
            piece.assign(Piece, 'e');
        *sent += piece.size();
        return true;
    });
}

} // namespace tavik::test

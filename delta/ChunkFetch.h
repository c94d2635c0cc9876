// A chunk fetched from its store by a plain GET.
#pragma once

#include "delta/ChunkIndex.h"
#include "net/Http.h"

#include <string>

namespace tavik::delta {

// The stored bytes of chunk from storeBaseUrl + ChunkLocation (storeBaseUrl: the group's base URL, ending
// in "/"). Throws the client's errors (a 404 as EIdHTTPProtocolException), and Exception when the body is
// not the chunk's stored size.
std::string FetchChunk(TIdHTTP& http, const std::string& storeBaseUrl, const TChunk& chunk);

// The index at url, at most size bytes, checked against size and sha256 before it is read. Throws the
// client's errors and Exception "Damaged chunk index: ..." for an index that does not match or parse.
TChunkIndex FetchChunkIndex(TIdHTTP& http, const std::string& url, uint64_t size,
                            const TSha256Digest& sha256);

} // namespace tavik::delta

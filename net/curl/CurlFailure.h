// A transfer libcurl could not finish, told as a player understands it: one line naming the host (or the
// proxy) and what is wrong, in the words of the plain transport's messages where the failure is the same.
#pragma once

#include "platform/SystemProxy.h"

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tavik {

struct TCurlFailure {
    CURLcode Code = CURLE_OK;
    std::string Detail;    // libcurl's error buffer
    long VerifyResult = 0; // the TLS library's certificate verdict
    long ConnectCode = 0;  // the proxy's answer to CONNECT
    int SystemError = 0;
    bool Connected = false;
    std::string Url; // the address asked for when it failed
    TProxyRoute Route;
    uint64_t BodyBytes = 0;
    std::optional<uint64_t> DeclaredLength;
    long TimeoutMs = 0;
};

// Reads what the handle knows of its failure.
TCurlFailure DescribeCurlFailure(CURL* easy, CURLcode code, const char* detail);

// Throws EIdSocketError (or EIdException for an address libcurl cannot serve) with the message.
[[noreturn]] void ThrowCurlFailure(const TCurlFailure& failure);

// The message alone (for tests and the publisher's report).
std::string CurlFailureText(const TCurlFailure& failure);

// "The proxy P asks for a sign-in ..." for a 407 from the proxy of route.
std::string ProxySignInText(const TProxyRoute& route, const std::string& statusLine);

} // namespace tavik

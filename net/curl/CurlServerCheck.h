// The system's own look at the certificate of a secure connection (platform/ServerCertificate.h), after
// the handshake and before the request goes out: Schannel under Wine lets any certificate through.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tavik {

class TCurlServerCheck {
public:
    // url: the address this transfer asks for; only https ones are looked at.
    explicit TCurlServerCheck(const std::string& url);
    TCurlServerCheck(const TCurlServerCheck&) = delete;
    TCurlServerCheck& operator=(const TCurlServerCheck&) = delete;

    // Points the handle's pre-request callback at this check (or clears it for plain http).
    void Attach(CURL* easy);

    // What was wrong with the certificate when the check stopped the transfer; "" otherwise.
    std::string Problem;

private:
    static int OnPrerequest(void* self, char*, char*, int, int);

    CURL* FEasy = nullptr;
    std::string FHost; // "" for plain http
};

} // namespace tavik

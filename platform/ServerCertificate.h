// A second look at the certificate a secure connection presented, against the system's own store.
// Windows' Schannel checks it during the handshake; under Wine it does not, so the program asks the
// certificate API itself before it sends anything over the connection.
#pragma once

#include <string>

namespace tavik {

// What is wrong with the server certificate of an established TLS session for host (chain, name,
// dates), as the end of "Cannot connect securely to host: ..."; "" when it is good. tlsSession is the
// TLS library's session (libcurl's CURLINFO_TLS_SSL_PTR internals; with Schannel a CtxtHandle*).
// POSIX returns "": OpenSSL checked it in the handshake and refused it there. Never throws.
std::string ServerCertificateProblem(void* tlsSession, const std::string& host);

} // namespace tavik

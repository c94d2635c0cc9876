// Where the certificates of the authorities a secure connection may chain to come from.
#pragma once

#include <string>

namespace tavik {

struct TTrustFiles {
    std::string CaFile;      // a PEM bundle; "" for the TLS library's own default
    std::string CaDirectory; // a hashed certificate folder; "" for the default
};

// Linux: the system store libcurl was built with (/etc/ssl/certs), or what SSL_CERT_FILE and SSL_CERT_DIR
// name, the convention every OpenSSL program follows. Windows: nothing (Schannel reads the system store).
// There is no setting of the program's own: a player cannot be talked into trusting a certificate here.
TTrustFiles PlatformTrustFiles();

} // namespace tavik

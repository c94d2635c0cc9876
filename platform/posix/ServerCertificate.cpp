#include "platform/ServerCertificate.h"

namespace tavik {

// OpenSSL refuses a bad certificate during the handshake; nothing is left to look at.
std::string ServerCertificateProblem(void*, const std::string&) {
    return {};
}

} // namespace tavik

#include "platform/TrustStore.h"

#include <cstdlib>

namespace tavik {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

// libcurl itself ignores OpenSSL's variables when it was built with a bundle path, as Debian's is.
TTrustFiles PlatformTrustFiles() {
    return {Environment("SSL_CERT_FILE"), Environment("SSL_CERT_DIR")};
}

} // namespace tavik

#include "platform/TrustStore.h"

namespace tavik {

// Schannel checks chains against the Windows certificate store.
TTrustFiles PlatformTrustFiles() {
    return {};
}

} // namespace tavik

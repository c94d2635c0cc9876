#include "platform/SystemProxy.h"

namespace tavik {

// Direct until the Windows side reads the user's settings through WinHTTP (its own commit replaces this).
TProxyRoute SystemProxyFor(const std::string&) {
    return {};
}

} // namespace tavik

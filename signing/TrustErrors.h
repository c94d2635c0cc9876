// The failures of signed manifests and checked downloads; the message is the text the user sees.
#pragma once

#include "platform/Errors.h"

namespace tavik {

// A manifest refused (unsigned, untrusted, older, expired) or a download that does not match its manifest.
class ETrustError : public Exception {
public:
    using Exception::Exception;
};

} // namespace tavik

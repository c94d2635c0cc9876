#include "platform/StandardOutput.h"

namespace tavik {

// A POSIX program always has the standard streams its starter gave it.
TStandardStreams ConnectStandardOutput() {
    return {stdout, stderr};
}

} // namespace tavik

#include "platform/FileInUse.h"

namespace tavik {

// A file held open here can still be renamed over and deleted.
bool FileIsInUse(const std::string&) {
    return false;
}

} // namespace tavik

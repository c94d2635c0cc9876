#include "platform/PackageLock.h"

#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavik {

// An advisory lock on the directory itself: no lock file is left in the package.
TPackageLock::TPackageLock(const std::string& directory) {
    FFd = open(NativePath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0)
        return;
    while (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        FAcquired = errno != EWOULDBLOCK;
        return;
    }
}

TPackageLock::~TPackageLock() {
    if (FFd >= 0)
        close(FFd);
}

} // namespace tavik

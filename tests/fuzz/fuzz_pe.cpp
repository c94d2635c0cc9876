// The PE version reader over any bytes, read through a path as the program reads an executable.
#include "FuzzCheck.h"
#include "platform/VersionResource.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace tavik;

namespace {

// One in-memory file for the whole run, rewritten with each input.
int ImageFile() {
    static const int fd = [] {
        const int created = memfd_create("fuzz-image", MFD_CLOEXEC);
        if (created < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return created;
    }();
    return fd;
}

bool IsVersionText(const std::string& text) {
    int dots = 0, digits = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 5) {
            continue;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ImageFile();
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string version = ReadFileVersion("/proc/self/fd/" + std::to_string(fd));
    FUZZ_CHECK(version.empty() || IsVersionText(version));
    return 0;
}

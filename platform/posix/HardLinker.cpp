#include "platform/HardLinker.h"

#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace tavik {
namespace {

// A folder kept open while files of it come one after another (a tree's files come sorted).
class TOpenFolder {
public:
    TOpenFolder() = default;
    ~TOpenFolder() { Close(); }
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;

    // The descriptor of folder, opened unless it is the one open already; -1 when it cannot be opened.
    int For(std::string_view folder) {
        if (FFd < 0 || folder != FPath) {
            Close();
            FPath.assign(folder);
            FFd = open(FPath.empty() ? "/" : FPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        return FFd;
    }

private:
    void Close() {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

    std::string FPath;
    int FFd = -1;
};

} // namespace

struct THardLinker::TNative {
    TOpenFolder From;
    TOpenFolder To;
};

THardLinker::THardLinker() : FNative(std::make_unique<TNative>()) {}

THardLinker::~THardLinker() = default;

bool THardLinker::Link(const std::string& source, const std::string& target) {
    const std::size_t from = source.rfind('/');
    const std::size_t to = target.rfind('/');
    if (from != std::string::npos && to != std::string::npos) {
        const int fromFd = FNative->From.For(std::string_view(source).substr(0, from));
        const int toFd = FNative->To.For(std::string_view(target).substr(0, to));
        if (fromFd >= 0 && toFd >= 0)
            return linkat(fromFd, source.c_str() + from + 1, toFd, target.c_str() + to + 1,
                          AT_SYMLINK_FOLLOW) == 0;
    }
    return linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace tavik

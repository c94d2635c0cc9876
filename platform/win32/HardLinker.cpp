#include "platform/HardLinker.h"

#include "platform/FsPaths.h"

#include <filesystem>

namespace tavik {

struct THardLinker::TNative {};

THardLinker::THardLinker() : FNative(std::make_unique<TNative>()) {}

THardLinker::~THardLinker() = default;

// The system takes full paths only here. Its call links a symbolic link itself, so one is resolved first.
bool THardLinker::Link(const std::string& source, const std::string& target) {
    std::error_code error;
    std::filesystem::path from = FsPath(source);
    if (std::filesystem::is_symlink(from, error))
        from = std::filesystem::canonical(from, error);
    if (error)
        return false;
    std::filesystem::create_hard_link(from, FsPath(target), error);
    return !error;
}

} // namespace tavik

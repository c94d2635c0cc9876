#include "platform/HardLinker.h"

#include "platform/FsPaths.h"

#include <filesystem>

namespace tavik {

struct THardLinker::TNative {};

THardLinker::THardLinker() : FNative(std::make_unique<TNative>()) {}

THardLinker::~THardLinker() = default;

// The system takes full paths only here.
bool THardLinker::Link(const std::string& source, const std::string& target) {
    std::error_code error;
    std::filesystem::create_hard_link(FsPath(source), FsPath(target), error);
    return !error;
}

} // namespace tavik

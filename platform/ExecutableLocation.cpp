// The executable's directory and file name, asked of the system once: the engine asks for them around
// every file it installs, and on Linux the answer would change once an update replaced the running image.
#include "platform/ExecutablePath.h"
#include "platform/Files.h"

namespace tavik {
namespace {

struct TExecutableLocation {
    std::string Directory;
    std::string FileName;
};

TExecutableLocation& TestLocation() {
    static TExecutableLocation location;
    return location;
}

const TExecutableLocation& RunningLocation() {
    static const TExecutableLocation location = [] {
        const std::string path = RunningExecutablePath();
        return TExecutableLocation{ExtractFilePath(path), ExtractFileName(path)};
    }();
    return location;
}

} // namespace

std::string ExecutableDirectory() {
    if (!TestLocation().Directory.empty())
        return TestLocation().Directory;
    return RunningLocation().Directory;
}

std::string ExecutableFileName() {
    if (!TestLocation().FileName.empty())
        return TestLocation().FileName;
    return RunningLocation().FileName;
}

void SetExecutableLocationForTesting(const std::string& directory, const std::string& fileName) {
    TestLocation().Directory = directory;
    if (!directory.empty() && directory.back() != NativePathSeparator && directory.back() != '/')
        TestLocation().Directory += NativePathSeparator;
    TestLocation().FileName = fileName;
}

} // namespace tavik

#include "app/LauncherPatch.h"

#include "platform/Files.h"

namespace tavik {
namespace {

std::string UnpackLog() {
    const std::string path = ExecutableDirectory() + "unpack.log";
    try {
        return FileExists(path) ? ReadWholeFile(path) : std::string();
    } catch (const std::exception&) {
        return {}; // a log that cannot be read tells nothing; the exit code still does
    }
}

} // namespace

bool TLauncherPatch::Start(const std::string& command, int& errorCode) {
    FCommand = command;
    FLogLength = UnpackLog().size();
    FProcess = TChildProcess::Start(command, UnattendedVariable, errorCode);
    return FProcess != nullptr;
}

int TLauncherPatch::Wait() {
    return FProcess->Wait();
}

std::vector<std::string> TLauncherPatch::LoggedFailures() const {
    const std::string log = UnpackLog();
    // A log shorter than before was replaced: all of it is this run's.
    std::size_t at = log.size() >= FLogLength ? FLogLength : 0;
    const std::string failed = "Failed ";
    std::vector<std::string> failures;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, failed.size(), failed) == 0)
            failures.push_back(line.substr(failed.size()));
        at = end + 1;
    }
    return failures;
}

} // namespace tavik

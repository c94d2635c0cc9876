// The patch command as the launcher mode runs it: started where the dialog's close starts it, then
// waited for once the package is let go, so the result says what it did (the dialog waits for nothing).
#pragma once

#include "platform/Process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

class TLauncherPatch {
public:
    // Starts command (the close's start) with UnattendedVariable set; false with errorCode set when it could
    // not be started.
    bool Start(const std::string& command, int& errorCode);
    bool Started() const { return FProcess != nullptr; }
    const std::string& Command() const { return FCommand; }

    // Waits for the command to end; its exit code.
    int Wait();
    // What the command logged as failed in unpack.log while it ran ("K: reason", TavikUnpack's lines).
    std::vector<std::string> LoggedFailures() const;

private:
    std::string FCommand;
    std::unique_ptr<TChildProcess> FProcess;
    std::size_t FLogLength = 0; // unpack.log's length when the command started
};

} // namespace tavik

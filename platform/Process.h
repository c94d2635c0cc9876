// Starting the package's patch command.
#pragma once

#include <memory>
#include <string>

namespace tavik {

// Starts `program` (one path, never split at blanks) as a separate process that is not waited for,
// found as WinExec finds a quoted path on Windows (".exe" added to a name without extension),
// and leaves no zombie behind. Returns true when the process was created; otherwise false with
// errorCode set to the errno of the failure.
bool StartDetachedProcess(const std::string& program, int& errorCode);

// Set to "1" in the environment of a patch command that a launcher drove: it reads the outcome from the
// exit code and the logs, and no one is there to answer a box.
constexpr const char* UnattendedVariable = "TAVIKPATCH_UNATTENDED";

// A program started as StartDetachedProcess starts it, which the caller waits for (a run without a
// window reports what the program did).
class TChildProcess {
public:
    // Starts program with the variable `name` set to "1" in its environment, on top of this process's
    // own; nullptr with errorCode set (as StartDetachedProcess sets it) when it could not be created.
    static std::unique_ptr<TChildProcess> Start(const std::string& program, const std::string& name,
                                                int& errorCode);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Waits for the program to end and returns its exit code (128 + the signal's number for a program
    // a signal ended); once ended, the same code again.
    int Wait();

private:
    TChildProcess() = default;
    void* FHandle = nullptr;
    int FPid = -1;
    int FExitCode = -1;
    bool FEnded = false;
};

} // namespace tavik

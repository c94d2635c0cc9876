/*
 * Starts a program with its path as the only argument, either detached or as a child whose exit
 * code can be fetched. Both starts first set the process-wide SIGCHLD handling they need, since it
 * decides whether an ended child is kept for waitpid.
 */
#include "platform/Process.h"

#include "platform/Files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavik {
namespace {

// The started command is never waited for; the kernel reaps it at once so it leaves no zombie.
void ReapChildrenAutomatically() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    action.sa_flags = SA_NOCLDWAIT;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}

// A child waited for must stay until it is reaped, whatever an earlier detached start set.
void KeepChildrenForWaiting() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}

} // namespace

bool StartDetachedProcess(const std::string& program, int& errorCode) {
    ReapChildrenAutomatically();
    const std::string path = NativePath(program);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int result = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        errorCode = result;
        return false;
    }
    errorCode = 0;
    return true;
}

std::unique_ptr<TChildProcess> TChildProcess::Start(const std::string& program, const std::string& name,
                                                    int& errorCode) {
    KeepChildrenForWaiting();
    const std::string path = NativePath(program), setting = name + "=1";
    std::vector<char*> environment;
    // Entries already setting this name are dropped, so the child sees one value. The compared
    // length includes the "=": for name AB, "AB=0" goes but "ABC=0" stays. Only pointers are
    // copied; this process's own environment is unchanged.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, setting.c_str(), name.size() + 1) != 0)
            environment.push_back(*entry);
    environment.push_back(const_cast<char*>(setting.c_str()));
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int result = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environment.data());
    if (result != 0) {
        errorCode = result;
        return nullptr;
    }
    errorCode = 0;
    std::unique_ptr<TChildProcess> child(new TChildProcess);
    child->FPid = pid;
    return child;
}

TChildProcess::~TChildProcess() = default;

int TChildProcess::Wait() {
    // Once reaped, the pid may be reused, so later calls answer from the stored code.
    if (FEnded)
        return FExitCode;
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0)
        if (errno != EINTR)
            return FExitCode; // no such child any more: nothing to tell
    FEnded = true;
    // Exit code 3 gives 3; death by signal 9 gives 128 + 9 = 137.
    FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return FExitCode;
}

} // namespace tavik

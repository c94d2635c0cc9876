#include "platform/Process.h"

#include "platform/Files.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace

bool StartDetachedProcess(const std::string& program, int& errorCode) {
    ReapChildrenAutomatically();
    const std::string path = NativePath(program);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int result = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        errorCode = result;
        return false;
    }
    errorCode = 0;
    return true;
}

} // namespace tavik

// One update at a time in a package directory: a second start of the program (a player double-clicking
// twice) must not run a second update over the same files.
#pragma once

#include <string>

namespace tavik {

// Held from creation until destruction when Acquired(); the system drops it when the process ends however
// it ends, so a killed run never blocks the next one. Never throws: a lock that cannot be set up counts as
// acquired, since refusing to update would be worse than the rare race it guards against.
class TPackageLock {
public:
    explicit TPackageLock(const std::string& directory);
    ~TPackageLock();
    TPackageLock(const TPackageLock&) = delete;
    TPackageLock& operator=(const TPackageLock&) = delete;

    bool Acquired() const { return FAcquired; }

private:
    void* FHandle = nullptr;
    int FFd = -1;
    bool FAcquired = true;
};

} // namespace tavik

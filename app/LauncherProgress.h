// The update's bytes so far for the launcher's progress lines: the files done, the file in its turn, and
// the files that travel ahead of their turn beside it (several downloads at once), each held to what the
// scan counted for it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavik {

class TLauncherProgress {
public:
    // key's turn begins: it counts size bytes, and what it received ahead is now its own count.
    void Begin(const std::string& key, int64_t size);
    // The file in its turn has received count bytes.
    void Work(int64_t count);
    // key, not yet in its turn, has received count of its size bytes.
    void Ahead(const std::string& key, int64_t count, int64_t size);
    int64_t Bytes() const { return FDone + FCurrent + FAheadBytes; }

private:
    int64_t FDone = 0;
    int64_t FSize = 0;
    int64_t FCurrent = 0;
    std::map<std::string, int64_t> FAhead;
    int64_t FAheadBytes = 0;
};

} // namespace tavik

#include "common/ConfigHome.h"

#include <cstdlib>

namespace tavik::test {

// Without Path()'s trailing "/", so that paths built below it match File().
// The program's own state (the hash record, kept parts of downloads) goes below it too.
TConfigHome::TConfigHome() {
    setenv("XDG_CONFIG_HOME", Path().substr(0, Path().size() - 1).c_str(), 1);
    setenv("XDG_CACHE_HOME", (Path() + "cache").c_str(), 1);
}

TConfigHome::~TConfigHome() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
}

} // namespace tavik::test

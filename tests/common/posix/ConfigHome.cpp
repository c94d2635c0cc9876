#include "common/ConfigHome.h"

#include <cstdlib>

namespace tavik::test {

// Without Path()'s trailing "/", so that paths built below it match File().
TConfigHome::TConfigHome() {
    setenv("XDG_CONFIG_HOME", Path().substr(0, Path().size() - 1).c_str(), 1);
}

TConfigHome::~TConfigHome() {
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace tavik::test

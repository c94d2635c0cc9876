/*
 * Returns the arguments after the program name; argc 0 gives none.
 */
#include "platform/ProgramArguments.h"

namespace tavik {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace tavik

// The command line of a console program as UTF-8 strings. On Windows main's argv is in the ANSI code page,
// which loses every character outside it, so the arguments come from the system's wide command line.
#pragma once

#include <string>
#include <vector>

namespace tavik {

// The arguments after the program's own name; argc and argv as main got them.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace tavik

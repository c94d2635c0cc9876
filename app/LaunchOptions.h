// The launcher mode's command line (a program built with trusted keys only; the keyless program takes no
// options and never reads its arguments).
#pragma once

#include <string>
#include <vector>

namespace tavik {

enum class TLaunchCommand {
    Dialog,  // no arguments: the "Software Update" dialog, as always
    Check,   // --check
    Update,  // --update
    Help,    // --help
    Version, // --version
    Usage    // anything else: Error says what is wrong
};

struct TLaunchOptions {
    TLaunchCommand Command = TLaunchCommand::Dialog;
    bool Quiet = false; // --quiet: only the final JSON object
    std::string Error;
};

// The arguments after the program's name.
TLaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments);

// The text --help prints, ending in a line end.
std::string LaunchUsage(const std::string& programName);

} // namespace tavik

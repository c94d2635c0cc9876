/*
 * Reduces the arguments to one command and the quiet flag, or to a Usage result that carries the
 * error text. An unknown option, or --check together with --update, ends the loop at once, even
 * after --help. What depends on the whole list is decided after the loop, so --quiet may come
 * before the command it goes with.
 */
#include "app/LaunchOptions.h"

namespace tavik {
namespace {

// Starts from fresh options, so a --quiet already read is dropped.
TLaunchOptions Refused(const std::string& error) {
    TLaunchOptions options;
    options.Command = TLaunchCommand::Usage;
    options.Error = error;
    return options;
}

} // namespace

TLaunchOptions ParseLaunchOptions(const std::vector<std::string>& arguments) {
    TLaunchOptions options;
    bool help = false, version = false;
    for (const std::string& argument : arguments) {
        // Dialog stands for "this argument names no command" inside the loop.
        TLaunchCommand command = TLaunchCommand::Dialog;
        if (argument == "--help")
            help = true;
        else if (argument == "--version")
            version = true;
        else if (argument == "--quiet")
            options.Quiet = true;
        else if (argument == "--check")
            command = TLaunchCommand::Check;
        else if (argument == "--update")
            command = TLaunchCommand::Update;
        else
            return Refused("unknown option: " + argument);
        // Naming the same command twice is accepted: the second --check changes nothing.
        if (command == TLaunchCommand::Dialog || command == options.Command)
            continue;
        if (options.Command != TLaunchCommand::Dialog)
            return Refused("--check and --update exclude each other");
        options.Command = command;
    }
    // Asking what the program is answers before doing anything.
    if (help || version) {
        // --help wins over --version, and both win over --check, --update and a lone --quiet.
        options.Command = help ? TLaunchCommand::Help : TLaunchCommand::Version;
        return options;
    }
    if (options.Quiet && options.Command == TLaunchCommand::Dialog)
        return Refused("--quiet goes with --check or --update");
    return options;
}

// The exit codes in this text are typed by hand; keep them in step with ExitCodes.h.
std::string LaunchUsage(const std::string& programName) {
    return "Usage: " + programName +
           " [--check | --update [--quiet] | --help | --version]\n"
           "Without options the Software Update dialog opens.\n"
           "  --check    scan the publisher's manifest, print what is pending as one JSON object\n"
           "  --update   scan and install what is pending without a window; progress as JSON lines\n"
           "  --quiet    with --update: print only the final JSON object\n"
           "  --help     print this text\n"
           "  --version  print the program's version\n"
           "Exit codes: 0 done or nothing pending, 1 failed, 2 usage, 4 cannot start,\n"
           "            10 updates pending (--check), 11 another update runs in this folder,\n"
           "            12 installed but the patch command failed (--update).\n";
}

} // namespace tavik

/*
 * Sorts a program's arguments into options and positional ones. The constructor does all the
 * parsing against the two sets of names it is given and throws EUsageError for what it cannot
 * place. Value, Values and Positional then only read the result, and SplitAssignment takes apart
 * option values of the form NAME=VALUE.
 */
#include "publisher/CommandLine.h"

namespace tavik::publish {

TArguments::TArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                       const std::set<std::string>& flags) {
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i] == "-o" ? std::string("--output") : args[i];
        if (!options || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            // A lone "-" is kept as a positional argument, while "-x" is refused rather than taken
            // for a file name.
            if (options && arg.size() > 1 && arg[0] == '-')
                throw EUsageError("unknown option " + arg);
            FPositional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // After a bare "--" every argument is positional, even one that begins with dashes.
            options = false;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        // A flag is matched only without "=". Written as "--name=1" it falls to the next test and
        // is unknown, unless the name also takes values.
        if (flags.count(name) && equals == std::string::npos) {
            FOptions.emplace(name, "");
        } else if (!valued.count(name)) {
            throw EUsageError("unknown option " + name);
        } else if (equals != std::string::npos) {
            FOptions.emplace(name, arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like, even if it begins
            // with "--", and the loop steps over it.
            FOptions.emplace(name, args[++i]);
        } else {
            throw EUsageError(name + " needs a value");
        }
    }
}

std::optional<std::string> TArguments::Value(const std::string& name) const {
    const auto range = FOptions.equal_range(name);
    if (range.first == range.second)
        return std::nullopt;
    // When an option is repeated the last one given wins; Values returns them all. A flag that was
    // given has an empty value, which differs from nullopt.
    return std::prev(range.second)->second;
}

std::vector<std::string> TArguments::Values(const std::string& name) const {
    std::vector<std::string> values;
    for (auto [it, end] = FOptions.equal_range(name); it != end; ++it)
        values.push_back(it->second);
    return values;
}

const std::vector<std::string>& TArguments::Positional(std::size_t count, const std::string& what) const {
    if (FPositional.size() != count)
        throw EUsageError("expected " + what);
    return FPositional;
}

std::pair<std::string, std::string> SplitAssignment(const std::string& text, const std::string& option) {
    const std::size_t equals = text.find('=');
    // Only the first "=" splits: "A=b=c" gives "A" and "b=c". "A=" is accepted with an empty
    // value, "=b" is refused because it has no name.
    if (equals == std::string::npos || equals == 0)
        throw EUsageError(option + " takes NAME=VALUE, not \"" + text + "\"");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

} // namespace tavik::publish

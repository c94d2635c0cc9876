// The arguments of one subcommand: options ("--name value", "--name=value", flags) in any order among the
// positional arguments; "--" ends the options.
#pragma once

#include "platform/Errors.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavik::publish {

// Wrong use of the command line; the tool prints the message and a hint to --help, and exits with 2.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

class TArguments {
public:
    // valued: options that take a value; flags: options that do not. "-o" stands for "--output".
    TArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags);

    bool Flag(const std::string& name) const { return FOptions.count(name) > 0; }
    // The last value given for the option.
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;
    // The positional arguments; throws EUsageError unless there are exactly count of them.
    const std::vector<std::string>& Positional(std::size_t count, const std::string& what) const;

private:
    std::multimap<std::string, std::string> FOptions;
    std::vector<std::string> FPositional;
};

// "NAME=VALUE" split at the first "="; throws EUsageError naming option when there is none.
std::pair<std::string, std::string> SplitAssignment(const std::string& text, const std::string& option);

} // namespace tavik::publish

// TavikPublish's command line: keygen, make, sign, verify, prune and help.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavik::publish {

// Exit codes: 0 done (verify: the manifest would be accepted), 1 failed (an error, or verify refuses),
// 2 wrong use of the command line.
enum TExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Runs the tool with args (without the program name): results to out, messages and progress to err.
int RunPublisher(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The subcommands; each throws EUsageError for a wrong command line and Exception for a failure.
int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunSign(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunPrune(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tavik::publish

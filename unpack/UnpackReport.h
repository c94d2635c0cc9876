// What TavikUnpack tells: a line per file in unpack.log, and the text of its box when something failed.
#pragma once

#include "unpack/Unpacker.h"

#include <string>
#include <vector>

namespace tavik::unpack {

// "Unpacked KEY" (with "; " and the note when there is one) or "Failed KEY: REASON" per outcome, each
// ending in CR LF.
std::string LogLines(const std::vector<TOutcome>& outcomes);
// Appends the lines to directory + "unpack.log" (created when missing); throws EFCreateError naming it.
void AppendUnpackLog(const std::string& directory, const std::vector<TOutcome>& outcomes);

bool AnyFailed(const std::vector<TOutcome>& outcomes);
// The box's text: the files that were not unpacked with their reasons, and that the next update retries.
std::string FailureText(const std::vector<TOutcome>& outcomes);

} // namespace tavik::unpack

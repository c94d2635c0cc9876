/*
 * Turns the outcomes of a run into log lines and the text of the error box. A non-empty Failure is
 * what marks an outcome as failed in every function here; a Note does not, so it appears in the
 * log only.
 */
#include "unpack/UnpackReport.h"

#include "platform/Errors.h"
#include "platform/Files.h"

namespace tavik::unpack {

std::string LogLines(const std::vector<TOutcome>& outcomes) {
    std::string lines;
    for (const TOutcome& outcome : outcomes) {
        if (!outcome.Failure.empty())
            lines += "Failed " + outcome.Key + ": " + outcome.Failure + "\r\n";
        else
            lines += "Unpacked " + outcome.Key + (outcome.Note.empty() ? "" : "; " + outcome.Note) + "\r\n";
    }
    return lines;
}

void AppendUnpackLog(const std::string& directory, const std::vector<TOutcome>& outcomes) {
    const std::string lines = LogLines(outcomes);
    // A run without outcomes leaves the log untouched.
    if (lines.empty())
        return;
    AppendToFile(directory + "unpack.log", lines);
}

bool AnyFailed(const std::vector<TOutcome>& outcomes) {
    for (const TOutcome& outcome : outcomes)
        if (!outcome.Failure.empty())
            return true;
    return false;
}

std::string FailureText(const std::vector<TOutcome>& outcomes) {
    std::string text = "These files could not be unpacked:\n";
    // Each entry brings its own leading line break, so the first one follows the heading after a
    // blank line.
    for (const TOutcome& outcome : outcomes)
        if (!outcome.Failure.empty())
            text += "\n" + outcome.Key + ": " + outcome.Failure;
    return text + "\n\nThe files are as they were; the next update will try again.";
}

} // namespace tavik::unpack

#include "unpack/UnpackReport.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <memory>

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
    if (lines.empty())
        return;
    const std::string path = directory + "unpack.log";
    struct TCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, TCloser> file(std::fopen(NativePath(path).c_str(), "ab"));
    const auto fail = [&path](int error) {
        throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(error));
    };
    if (!file)
        fail(errno);
    if (std::fwrite(lines.data(), 1, lines.size(), file.get()) != lines.size())
        fail(errno);
    if (std::fclose(file.release()) != 0)
        fail(errno);
}

bool AnyFailed(const std::vector<TOutcome>& outcomes) {
    for (const TOutcome& outcome : outcomes)
        if (!outcome.Failure.empty())
            return true;
    return false;
}

std::string FailureText(const std::vector<TOutcome>& outcomes) {
    std::string text = "These files could not be unpacked:\n";
    for (const TOutcome& outcome : outcomes)
        if (!outcome.Failure.empty())
            text += "\n" + outcome.Key + ": " + outcome.Failure;
    return text + "\n\nThe files are as they were; the next update will try again.";
}

} // namespace tavik::unpack

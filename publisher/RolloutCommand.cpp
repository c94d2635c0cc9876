// rollout: the percentage of a made release, raised (or lowered to pause it) without making it again.
#include "publisher/CommandLine.h"
#include "publisher/Publisher.h"
#include "publisher/ReleaseRollout.h"
#include "publisher/TextFiles.h"
#include "signing/Rollout.h"

namespace tavik::publish {

int RunRollout(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const TArguments arguments(args, {"--percent"}, {});
    const std::string manifest = arguments.Positional(1, "one MANIFEST")[0];
    const std::optional<std::string> percent = arguments.Value("--percent");
    if (!percent)
        throw EUsageError("rollout needs --percent PERCENT");
    const std::optional<uint32_t> hundredths = ParsePercent(*percent);
    if (!hundredths)
        throw EUsageError(
            "--percent takes a percentage from 0 to 100 with at most two decimals (such as 5 or "
            "12.5), not \"" +
            *percent + "\"");
    std::string was;
    const std::string text = SetRolloutPercent(ReadFileBytes(manifest), *hundredths, was);
    ReplaceFileBytes(manifest, text);
    out << "Rollout of " << manifest << ": " << FormatPercent(*hundredths) << " % (was " << was << " %)\n";
    // The copy kept for good is another release's fallback: its bytes never change.
    err << "The manifest is no longer signed: sign it again (TavikPublish sign --key SECRET_KEY_FILE "
        << manifest << "), then upload it. The copy kept for good in releases/ stays as it was made.\n";
    return ExitOk;
}

} // namespace tavik::publish

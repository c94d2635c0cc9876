/*
 * Writes the run's output: JSON lines to one stream, plain messages to the other, each flushed at
 * once. Progress lines and the final result both start from Event, so they share their first two
 * members.
 */
#include "app/LauncherReport.h"

#include "forms/Dialogs.h"

namespace tavik {

TLauncherReport::TLauncherReport(std::FILE* out, std::FILE* err, bool progressLines, TClock clock)
    : FOut(out), FErr(err), FProgressLines(progressLines), FClock(std::move(clock)) {}

TJsonObject TLauncherReport::Event(const char* event) {
    TJsonObject object;
    object.Number("version", LauncherSchemaVersion).String("event", event);
    return object;
}

void TLauncherReport::Progress(int64_t bytes, int64_t total, const std::string& file) {
    if (!FProgressLines)
        return;
    const auto now = FClock();
    // A line that comes too early is dropped, not kept for later, so the last progress line may
    // show less than the total.
    if (FPrinted && now - FLast < ProgressInterval)
        return;
    FPrinted = true;
    FLast = now;
    TJsonObject line = Event("progress");
    line.Number("bytes", bytes).Number("total", total).String("file", file);
    Line(line.Text());
}

void TLauncherReport::Tell(const std::string& text) {
    std::fprintf(FErr, "%s: %s\n", ApplicationTitle().c_str(), text.c_str());
    std::fflush(FErr);
}

void TLauncherReport::Result(const TJsonObject& members) {
    std::string text = Event("result").Text();
    const std::string rest = members.Text();
    // An object without members prints as "{}", two characters, and adds nothing. Otherwise its
    // outer braces are cut off and the rest goes in before the closing brace: {"exitCode":0} adds
    // ,"exitCode":0.
    if (rest.size() > 2)
        text.insert(text.size() - 1, "," + rest.substr(1, rest.size() - 2));
    Line(text);
}

void TLauncherReport::Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), FOut);
    std::fputc('\n', FOut);
    // A launcher reads the pipe line by line while the update runs.
    std::fflush(FOut);
}

} // namespace tavik

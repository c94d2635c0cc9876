// What the launcher mode prints: progress as JSON lines on stdout (at most one per ProgressInterval), one
// final JSON object, and every error and warning also as a line on stderr.
#pragma once

#include "app/JsonWriter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tavik {

// Raised when a member is added, removed or changes its meaning.
constexpr int64_t LauncherSchemaVersion = 1;
constexpr std::chrono::milliseconds ProgressInterval{100};

class TLauncherReport {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // progressLines false (--quiet, --check): Progress prints nothing.
    TLauncherReport(std::FILE* out, std::FILE* err, bool progressLines,
                    TClock clock = &std::chrono::steady_clock::now);

    // Bytes received of total, the key being fetched ("" between files). A line only when the last one
    // is at least ProgressInterval old, or none was printed yet.
    void Progress(int64_t bytes, int64_t total, const std::string& file);
    // A line on stderr: the program's title and the text.
    void Tell(const std::string& text);
    // The final object: "version" and "event":"result" first, then Members' members.
    void Result(const TJsonObject& members);

    // The start of every object printed: {"version":…,"event":event}.
    static TJsonObject Event(const char* event);

private:
    void Line(const std::string& text);
    std::FILE* FOut;
    std::FILE* FErr;
    bool FProgressLines;
    TClock FClock;
    bool FPrinted = false;
    std::chrono::steady_clock::time_point FLast{};
};

} // namespace tavik

// The launcher mode's command line, its JSON text and the pace of its progress lines.
#include "app/JsonWriter.h"
#include "app/LaunchOptions.h"
#include "app/LauncherProgress.h"
#include "app/LauncherReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace tavik {
namespace {

struct TOptionsCase {
    std::vector<std::string> Arguments;
    TLaunchCommand Command;
    bool Quiet;
};

TEST(LaunchOptions, CommandsAndRefusals) {
    using enum TLaunchCommand;
    // An unknown argument makes the whole line a usage error, even beside --help. Otherwise Help
    // goes before Version, and Version before --check or --update. Repeating a command is
    // harmless, but --check with --update conflicts, and --quiet alone lacks a command. Options
    // match in their exact case and with both dashes.
    const TOptionsCase cases[] = {
        {{}, Dialog, false},
        {{"--check"}, Check, false},
        {{"--update"}, Update, false},
        {{"--update", "--quiet"}, Update, true},
        {{"--quiet", "--check"}, Check, true},
        {{"--update", "--update"}, Update, false},
        {{"--help"}, Help, false},
        {{"--update", "--version"}, Version, false},
        {{"--version", "--help"}, Help, false},
        {{"--check", "--update"}, Usage, false},
        {{"--quiet"}, Usage, true},
        {{"--Check"}, Usage, false},
        {{"-check"}, Usage, false},
        {{"check"}, Usage, false},
        {{""}, Usage, false},
        {{"--help", "--bogus"}, Usage, false},
    };
    for (const TOptionsCase& row : cases) {
        // The brackets make an empty argument visible in a failure message: {""} shows as [], no
        // arguments at all as nothing.
        std::string shown;
        for (const std::string& argument : row.Arguments)
            shown += "[" + argument + "]";
        const TLaunchOptions options = ParseLaunchOptions(row.Arguments);
        EXPECT_EQ(options.Command, row.Command) << shown;
        // An error text is present exactly when the command is Usage. Quiet is compared only for
        // the other commands.
        EXPECT_EQ(options.Command == Usage, !options.Error.empty()) << shown;
        if (options.Command != Usage) {
            EXPECT_EQ(options.Quiet, row.Quiet) << shown;
        }
    }
    EXPECT_EQ(ParseLaunchOptions({"--update", "--fast"}).Error, "unknown option: --fast");
}

TEST(JsonWriter, StringsAreEscapedAndAlwaysValidUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"data\\maps\\w\xc3\xb6rld.dat", "\"data\\\\maps\\\\w\xc3\xb6rld.dat\""},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"ansi \xe9t\xe9", R"("ansi \ufffdt\ufffd")"}, // a code page's bytes, not UTF-8
        {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},     // a sequence cut short
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",     // overlong, surrogate, past U+10FFFF
         R"("\ufffd\ufffd \ufffd\ufffd\ufffd \ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& [value, json] : cases)
        EXPECT_EQ(JsonString(value), json) << value;
}

TEST(JsonWriter, ObjectsAndArraysNest) {
    TJsonArray notes;
    notes.String("first").String("second");
    TJsonArray files;
    files.Object(TJsonObject().String("key", "a").Number("size", int64_t{-1}).Array("notes", notes));
    // Members appear in the order of the calls. The serial is the largest uint64_t and would print
    // as -1 if it passed through a signed type.
    const std::string text = TJsonObject()
                                 .Number("version", int64_t{1})
                                 .Number("serial", uint64_t{18446744073709551615u})
                                 .Bool("ok", false)
                                 .Array("files", files)
                                 .Array("none", TJsonArray())
                                 .Object("empty", TJsonObject())
                                 .Text();
    EXPECT_EQ(text, R"({"version":1,"serial":18446744073709551615,"ok":false,)"
                    R"("files":[{"key":"a","size":-1,"notes":["first","second"]}],"none":[],"empty":{}})");
}

// The lines a report printed into a temporary file.
std::string Written(std::FILE* file) {
    // The stream was written to, and C requires a flush or a repositioning before it may be read.
    // Rewinding also moves back to the first line.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // c is an int so that EOF stays distinct from a byte 0xFF.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

using std::chrono::milliseconds;

TEST(LauncherReport, ProgressLinesAreAtLeastAnIntervalApart) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> err(std::tmpfile(), &std::fclose);
    std::chrono::steady_clock::time_point now{};
    // The report asks the lambda for the time, and the lambda reads the local variable by
    // reference, so the test advances the clock by changing it and never sleeps.
    TLauncherReport report(out.get(), err.get(), true, [&] { return now; });
    report.Progress(0, 300, "a"); // the first line: printed
    now += milliseconds(99);
    report.Progress(100, 300, "b"); // too soon, even for a new file
    now += milliseconds(1);
    report.Progress(150, 300, "b"); // 100 ms after the first
    now += milliseconds(10);
    // Only 10 ms after the last printed line. Reaching the total does not force a line out; the
    // result that follows is printed regardless of the interval.
    report.Progress(300, 300, "b"); // too soon
    report.Result(TJsonObject().String("result", "updated"));
    EXPECT_EQ(Written(out.get()),
              "{\"version\":1,\"event\":\"progress\",\"bytes\":0,\"total\":300,\"file\":\"a\"}\n"
              "{\"version\":1,\"event\":\"progress\",\"bytes\":150,\"total\":300,\"file\":\"b\"}\n"
              "{\"version\":1,\"event\":\"result\",\"result\":\"updated\"}\n");
    EXPECT_EQ(Written(err.get()), "");
}

// Several downloads at once: the bytes of the files ahead of their turn count as they arrive, once, and
// never past what the scan counted for each.
TEST(LauncherProgress, FilesAheadOfTheirTurnCountAsTheyArriveAndOnce) {
    TLauncherProgress progress;
    progress.Begin("a", 100);
    progress.Work(40);
    progress.Ahead("b", 30, 50);
    progress.Ahead("c", 500, 70); // more than counted (kept bytes): held to 70
    EXPECT_EQ(progress.Bytes(), 40 + 30 + 70);
    progress.Ahead("b", 50, 50);
    progress.Work(100);
    EXPECT_EQ(progress.Bytes(), 100 + 50 + 70);
    // Checked before any Work on b: if Begin dropped the bytes that came early, the sum would fall
    // from 220 to 170 here, and if it added the file anew, it would rise to 270.
    progress.Begin("b", 50); // b arrived whole ahead: its bytes stay counted, not twice
    EXPECT_EQ(progress.Bytes(), 100 + 50 + 70);
    progress.Work(50);
    progress.Begin("c", 70);
    progress.Work(70);
    progress.Begin("d", 10); // one that travelled alone, in its turn
    EXPECT_EQ(progress.Bytes(), 220);
    // A negative count must not lower the total, which stays at 220 until d's 10 bytes bring it to
    // 230.
    progress.Work(-1);
    EXPECT_EQ(progress.Bytes(), 220);
    progress.Work(10);
    EXPECT_EQ(progress.Bytes(), 230);
}

TEST(LauncherReport, QuietPrintsOnlyTheResultAndErrorsGoToStderr) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> err(std::tmpfile(), &std::fclose);
    // With false as the third argument the progress line is left out, while Tell still reaches the
    // error stream and the result still goes to the output.
    TLauncherReport report(out.get(), err.get(), false);
    report.Progress(1, 2, "a");
    report.Tell("HTTP/1.1 404 Not Found.");
    report.Result(TJsonObject());
    EXPECT_EQ(Written(out.get()), "{\"version\":1,\"event\":\"result\"}\n");
    // Searches from the colon on, because the text in front of it is not pinned by this test.
    EXPECT_NE(Written(err.get()).find(": HTTP/1.1 404 Not Found.\n"), std::string::npos);
}

} // namespace
} // namespace tavik

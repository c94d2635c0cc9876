/*
 * Turns a notes file into manifest lines, refusing the whole file at the first line that cannot be
 * carried. Each line loses its line end and outer blanks before it is tested, so indentation never
 * causes a refusal.
 */
#include "publisher/Notes.h"

#include "platform/Errors.h"
#include "platform/FsPaths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::publish {
namespace {

std::string Trim(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string LineProblem(const std::string& line) {
    if (line.find('=') != std::string::npos)
        return "holds \"=\", which would cut the note short";
    if (!line.empty() && line.front() == ';')
        return "starts with \";\", which would make it a comment";
    // Tabs inside a line are allowed, as Trim removes only those at the ends.
    for (char c : line)
        if (static_cast<unsigned char>(c) < 32 && c != '\t')
            return "holds a control character";
    return {};
}

} // namespace

std::vector<std::string> ReadNotes(const std::string& nativePath) {
    std::error_code error;
    const std::filesystem::path path = FsPath(nativePath);
    // The error code is not looked at, so a folder or a path whose state cannot be read also
    // counts as having no notes.
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw EFOpenError("Cannot open file \"" + nativePath + "\".");
    std::vector<std::string> lines;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // Binary mode keeps the CR of a CR LF pair, and LineProblem would refuse it as a control
        // character.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = Trim(line);
        if (const std::string problem = LineProblem(line); !problem.empty())
            throw Exception(nativePath + ":" + std::to_string(number) + ": the note " + problem);
        lines.push_back(line + "=");
    }
    if (file.bad())
        throw Exception("Cannot read file \"" + nativePath + "\".");
    // Lines "Fixed", "", "" give just "Fixed=", while an empty line between two notes stays.
    while (!lines.empty() && lines.back() == "=")
        lines.pop_back();
    return lines;
}

} // namespace tavik::publish

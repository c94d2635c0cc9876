#include "publisher/SignInput.h"

namespace tavik::publish {
namespace {

// The line as the ini dialect reads it: characters 0 to 32 stripped at its start.
std::string_view Trimmed(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32)
        ++start;
    return line.substr(start);
}

} // namespace

std::string WithoutSignatures(std::string_view text) {
    std::string result;
    std::size_t keep = 0; // result's length up to its last line that is not blank
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        end = end == std::string_view::npos ? text.size() : end;
        std::size_t next = end;
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n' && (next == end || text[end] == '\r'))
            ++next;
        const std::string_view line = Trimmed(text.substr(start, end - start));
        if (line.rfind(";signature", 0) != 0) {
            result.append(text.substr(start, next - start));
            if (!line.empty())
                keep = result.size();
        }
        start = next;
    }
    result.resize(keep);
    return result;
}

} // namespace tavik::publish

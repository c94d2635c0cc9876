// Release notes of one package file, read from a text file of its own.
#pragma once

#include <string>
#include <vector>

namespace tavik::publish {

// The notes file's lines as the manifest carries them: each line trimmed of blanks and ending in "="
// (the client shows a note line's text before its "="; a lone "=" shows an empty line). Trailing empty
// lines are dropped; a missing file has no notes. Throws Exception naming file and line for a line the
// client would not show as written: one holding "=" or a control character, or starting with ";".
std::vector<std::string> ReadNotes(const std::string& nativePath);

} // namespace tavik::publish

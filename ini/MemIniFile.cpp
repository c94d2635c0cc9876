/*
 * Turns ini text into a list of sections and serves reads and changes from it until UpdateFile
 * writes the result of GetText. LoadText cuts FText into lines and gives them to the section
 * opened last, which stores views into FText where it can, so text and sections are replaced
 * together. FindSection leads from a name to a section through FSectionIndex, with FLastSection as
 * a shortcut, and the section then finds the line. Both hold positions in FSections, so adding,
 * erasing and clearing must refresh them.
 */
#include "ini/MemIniFile.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextCase.h"

namespace tavik {
namespace {

// The end of the line starting at Begin: the first CR or LF, or the end of the text.
std::size_t LineEnd(std::string_view text, std::size_t begin) {
    std::size_t end = begin;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    return end;
}

// The start of the next line after a line ending at End (CR LF, LF or CR).
std::size_t NextLine(std::string_view text, std::size_t end) {
    if (end >= text.size())
        return end;
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        return end + 2;
    return end + 1;
}

// Stores a line as read: controls around the first "=" go, and only such a line needs its own text.
void StoreLine(ini::TSection& section, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        section.AppendView(line, equals);
        return;
    }
    const std::string_view name = ini::TrimControls(line.substr(0, equals));
    const std::string_view value = ini::TrimControls(line.substr(equals + 1));
    // The ends of the line are already trimmed, so equal lengths mean that nothing was cut around
    // the "=" and a view will do. "a=b" gives 1 + 1 + 1 = 3 and stays a view, while "a = b" has 5
    // characters against 3 and needs a copy.
    if (name.size() + 1 + value.size() == line.size()) {
        section.AppendView(line, equals);
        return;
    }
    std::string text;
    text.reserve(name.size() + 1 + value.size());
    text.append(name).append(1, '=').append(value);
    section.Append(std::move(text));
}

} // namespace

TMemIniFile::TMemIniFile(const std::string& FileName) : TCustomIniFile(FileName) {
    if (!FileName.empty() && FileExists(FileName))
        LoadText(ReadWholeFile(FileName));
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Clear() {
    FSections.clear();
    FSectionIndex.clear();
    FLastSection = NoSection;
}

void TMemIniFile::SetText(std::string_view Bytes) {
    LoadText(std::string(Bytes));
}

void TMemIniFile::LoadText(std::string Loaded) {
    Clear(); // before the text its lines view is replaced
    FText = std::move(Loaded);
    // Taken from FText after the move, because moving a short string can copy its characters to a
    // new place. Text from the first NUL on is ignored.
    const std::string_view Bytes = std::string_view(FText).substr(0, FText.find('\0'));
    ini::TSection* current = nullptr;
    for (std::size_t begin = 0; begin < Bytes.size();) {
        const std::size_t end = LineEnd(Bytes, begin);
        const std::string_view line = ini::TrimControls(Bytes.substr(begin, end - begin));
        begin = NextLine(Bytes, end);
        // Blank lines and ";" comments are not stored, nor are lines before the first header, so
        // the next UpdateFile leaves them out of the file.
        if (line.empty() || line.front() == ';')
            continue;
        // Both brackets must be there, so the line has at least two characters and size() - 2
        // cannot wrap. "[ A ]" opens section "A", and a repeated header opens a new section
        // instead of extending the earlier one.
        if (line.front() == '[' && line.back() == ']')
            current = &AddSection(ini::TrimControls(line.substr(1, line.size() - 2)));
        else if (current != nullptr)
            StoreLine(*current, line);
    }
}

std::string TMemIniFile::GetText() const {
    std::size_t size = 0;
    for (const auto& section : FSections) {
        // Six covers the two brackets and two CR LF pairs. Section "A" with the line "x=1" counts
        // 1 + 6 + 3 + 2 = 12 characters, exactly what is appended below.
        size += section->Name().size() + 6;
        for (const ini::TLine& line : section->Lines())
            size += line.Text().size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto& section : FSections) {
        text.append(1, '[').append(section->Name()).append("]\r\n");
        for (const ini::TLine& line : section->Lines())
            text.append(line.Text()).append("\r\n");
        text.append("\r\n");
    }
    return text;
}

ini::TSection* TMemIniFile::FindSection(std::string_view Name) const {
    // A remembered position comes from FSectionIndex, so this shortcut also gives the last section
    // of a repeated name.
    if (FLastSection != NoSection && SameTextNoCase(FSections[FLastSection]->Name(), Name))
        return FSections[FLastSection].get();
    const auto position = FSectionIndex.find(Name);
    if (position == FSectionIndex.end())
        return nullptr;
    FLastSection = position->second;
    return FSections[FLastSection].get();
}

ini::TSection& TMemIniFile::AddSection(std::string_view Name) {
    FLastSection = NoSection;
    // Each section has its own allocation, so the returned reference stays valid when the vector
    // grows.
    FSections.push_back(std::make_unique<ini::TSection>(Name));
    const auto [position, inserted] = FSectionIndex.try_emplace(std::string(Name), FSections.size() - 1);
    if (!inserted)
        position->second = FSections.size() - 1;
    return *FSections.back();
}

void TMemIniFile::RebuildSectionIndex() {
    FLastSection = NoSection;
    FSectionIndex.clear();
    for (std::size_t i = 0; i < FSections.size(); ++i)
        FSectionIndex.insert_or_assign(FSections[i]->Name(), i);
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
    ini::TSection* section = FindSection(Section);
    const ini::TLine* line = section == nullptr ? nullptr : section->Find(Ident);
    // A stored line "name=" counts as found and gives an empty string, not Default.
    return line == nullptr ? Default : std::string(line->Value());
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
    ini::TSection* section = FindSection(Section);
    if (section == nullptr)
        section = &AddSection(Section);
    section->Write(Ident, Value);
}

void TMemIniFile::ReadSection(const std::string& Section, TStrings& Strings) {
    Strings.clear();
    if (const ini::TSection* section = FindSection(Section)) {
        Strings.reserve(section->Lines().size()); // a manifest's group may list many thousand files
        for (const ini::TLine& line : section->Lines())
            Strings.emplace_back(line.Name());
    }
}

void TMemIniFile::ReadSectionNamedValues(const std::string& Section, std::vector<TNamedValue>& Entries) {
    Entries.clear();
    ForEachNamedValue(Section, [&](std::string_view name, std::string_view value) {
        Entries.push_back({name, value});
    });
}

void TMemIniFile::ForEachNamedValue(const std::string& Section, const TNamedValueVisitor& Visit) {
    ini::TSection* section = FindSection(Section);
    if (section == nullptr)
        return;
    // By position: the visitor may read this object, which changes no stored line.
    for (std::size_t i = 0; i < section->Lines().size(); ++i) {
        // With "a=1" and "A=2" stored, Visit gets ("a", "2") and then ("A", "2").
        const ini::TLine* found = section->FoundFor(i);
        Visit(section->Lines()[i].Name(), found ? found->Value() : std::string_view());
    }
}

void TMemIniFile::ReadSections(TStrings& Strings) {
    Strings.clear();
    for (const auto& section : FSections)
        Strings.push_back(section->Name());
}

void TMemIniFile::ReadSectionValues(const std::string& Section, TStrings& Strings) {
    Strings.clear();
    if (const ini::TSection* section = FindSection(Section))
        for (const ini::TLine& line : section->Lines())
            Strings.emplace_back(line.Text());
}

void TMemIniFile::EraseSection(const std::string& Section) {
    const auto position = FSectionIndex.find(std::string_view(Section));
    if (position == FSectionIndex.end())
        return;
    // Later sections move down one place, so the stored positions no longer fit. With sections A,
    // B, A, erasing "A" removes position 2, and the rebuild maps "A" to 0.
    FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(position->second));
    RebuildSectionIndex();
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
    // The section stays even when its last line goes, so GetText still writes its header.
    if (ini::TSection* section = FindSection(Section))
        section->Delete(Ident);
}

void TMemIniFile::UpdateFile() {
    WriteWholeFileAtomically(FileName(), GetText());
}

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    ini::TSection* section = FindSection(Section);
    if (section == nullptr)
        return false;
    // Find passes over lines without "=", so the empty name needs the scan below. When only that
    // scan succeeds, ReadString still returns its Default.
    if (section->Find(Ident) != nullptr)
        return true;
    // A line without "=" lists the empty name.
    if (Ident.empty())
        for (const ini::TLine& line : section->Lines())
            if (!line.HasEquals())
                return true;
    return false;
}

} // namespace tavik

// The plain ini file held in memory: read whole at creation, written whole by UpdateFile. Names compare
// with ASCII letters folded; of duplicate sections, and of duplicate names in a section, the last one
// is the one every lookup, read and write uses. Lookups are hashed, so a large manifest costs linear time.
#pragma once

#include "ini/IniFile.h"
#include "ini/IniSection.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavik {

class TMemIniFile : public TCustomIniFile {
public:
    // Reads the file when FileName is not empty and names an existing file; otherwise starts empty.
    // Throws EFOpenError "Cannot open file \"%s\". %s" when the file exists but cannot be read.
    explicit TMemIniFile(const std::string& FileName);
    ~TMemIniFile() override;

    // Replaces the content with the ini text Bytes (same rules as reading the file).
    void SetText(std::string_view Bytes);
    // The text UpdateFile writes: "[name]", the stored lines, an empty line; every line ends in CR LF.
    std::string GetText() const;

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) override;
    // Replaces the last line of that name in place (name in the case given here), or appends the line
    // to the last section of that name, or appends a new section.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    // The names of the section's stored lines in order: text before the first "=", "" for a line without.
    void ReadSection(const std::string& Section, TStrings& Strings) override;
    // For each stored line of the section, in order: its name as ReadSection lists it, and the value
    // ReadString gives for that name ("" when none). Views into this object, valid until it changes; one
    // pass instead of a lookup per name.
    struct TNamedValue {
        std::string_view Name, Value;
    };
    void ReadSectionNamedValues(const std::string& Section, std::vector<TNamedValue>& Entries);
    // The same pairs handed to Visit one at a time, without a list. Visit may read this object but must
    // not change it.
    using TNamedValueVisitor = std::function<void(std::string_view Name, std::string_view Value)>;
    void ForEachNamedValue(const std::string& Section, const TNamedValueVisitor& Visit);
    // Every section's name in order; a repeated name is listed each time.
    void ReadSections(TStrings& Strings) override;
    using TCustomIniFile::ReadSections;
    // The section's stored lines as they are.
    void ReadSectionValues(const std::string& Section, TStrings& Strings) override;
    // Removes the last section of that name (an earlier one of the same name then answers lookups).
    void EraseSection(const std::string& Section) override;
    // Removes the last line of that name from the section.
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    // Writes the whole file through a temporary file renamed over it, so two programs saving at once
    // leave one whole version; throws EFCreateError naming the file.
    void UpdateFile() override;
    bool ValueExists(const std::string& Section, const std::string& Ident) override;

private:
    // Takes Loaded as the loaded text the stored lines view.
    void LoadText(std::string Loaded);
    ini::TSection* FindSection(std::string_view Name) const;
    ini::TSection& AddSection(std::string_view Name);
    void RebuildSectionIndex();
    void Clear();

    std::string FText; // the text last loaded; lines read unchanged from it view it
    std::vector<std::unique_ptr<ini::TSection>> FSections;
    // Section name (compared without case) -> position in FSections of the last section of that name.
    std::unordered_map<std::string, std::size_t, ini::TNoCaseHash, ini::TNoCaseEqual> FSectionIndex;
    // The last section found: a scan asks for the same one many times in a row. Forgotten whenever
    // sections are added or removed.
    mutable std::size_t FLastSection = NoSection;
    static constexpr std::size_t NoSection = static_cast<std::size_t>(-1);
};

} // namespace tavik

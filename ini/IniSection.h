// One section of an in-memory ini file: its stored lines in order, with a hashed index from a name
// (ASCII letters folded) to the last line of that name, built on the first lookup. Lines read from a
// file view the file's text (kept by the owner), so a large file costs no allocation per line.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::ini {

// Hash and equality of names with ASCII letters folded; usable with string_view for lookups.
struct TNoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
};
struct TNoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Strips the characters with codes 0 to 32 from both ends.
std::string_view TrimControls(std::string_view text);

// A stored line: "name=value", or a line without "=" (Equals is npos), which no lookup finds. Text
// views either the owner's loaded text or a string the section keeps (Owned, else npos).
struct TLine {
    std::string_view Text;
    std::size_t Equals;
    std::size_t Owned;

    std::string_view Name() const;
    std::string_view Value() const;
};

class TSection {
public:
    explicit TSection(std::string_view name);
    TSection(const TSection&) = delete;
    TSection& operator=(const TSection&) = delete;

    const std::string& Name() const { return FName; }
    const std::vector<TLine>& Lines() const { return FLines; }

    // Appends a line as read (already trimmed and normalised); the section keeps a copy.
    void Append(std::string text);
    // The same for text that the caller keeps alive and unchanged as long as this section.
    void AppendView(std::string_view text);
    // The last line named Name, or nullptr.
    const TLine* Find(std::string_view name);
    // Replaces the last line named Name in place, or appends "Name=Value".
    void Write(std::string_view name, std::string_view value);
    // Removes the last line named Name; false when there is none.
    bool Delete(std::string_view name);
    // For every stored line in order, the line a lookup of its name finds (nullptr when none): the same
    // answers as a Find per line, from one pass over the index.
    std::vector<const TLine*> FoundPerLine();

private:
    // The index is a flat open-addressing table of (name hash, line position): a probe reads adjacent
    // slots and looks at a line's text only when the whole hash matches.
    struct TSlot {
        std::size_t Hash;
        std::size_t Line; // NoSlot when empty
    };

    void IndexLine(std::size_t line);
    void EnsureIndex();
    void Grow();
    std::size_t FindLine(std::string_view name);

    std::string FName;
    std::vector<TLine> FLines;
    std::deque<std::string> FOwned; // the texts of lines not viewing the owner's text; never moved
    std::vector<TSlot> FSlots;
    std::size_t FIndexedCount = 0;
    bool FIndexed = false;
};

} // namespace tavik::ini

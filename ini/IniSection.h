// One section of an in-memory ini file: its stored lines in order, with a hashed index from a name
// (ASCII letters folded) to the last line of that name, built on the first lookup. Lines read from a
// file view the file's text (kept by the owner), so a large file costs no allocation per line.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A stored line: "name=value", or a line without "=", which no lookup finds. It views either the
// owner's loaded text or a copy its section made and frees (Owned). Sixteen bytes, as a manifest has
// many thousands.
class TLine {
public:
    // Throws std::length_error for a text of 2 GiB or more.
    explicit TLine(std::string_view text);
    // A line whose name is the text's first Equals characters.
    TLine(std::string_view text, std::size_t equals, bool owned = false);

    std::string_view Text() const { return {FData, FSize & ~OwnedBit}; }
    bool IsOwned() const { return (FSize & OwnedBit) != 0; }
    bool HasEquals() const { return FEquals != NoEquals; }
    std::string_view Name() const;
    std::string_view Value() const;

private:
    static constexpr uint32_t OwnedBit = 0x80000000u;
    static constexpr uint32_t NoEquals = UINT32_MAX;
    const char* FData;
    uint32_t FSize; // with OwnedBit
    uint32_t FEquals;
};

class TSection {
public:
    explicit TSection(std::string_view name);
    ~TSection();
    TSection(const TSection&) = delete;
    TSection& operator=(const TSection&) = delete;

    const std::string& Name() const { return FName; }
    const std::vector<TLine>& Lines() const { return FLines; }

    // Appends a line as read (already trimmed and normalised); the section keeps a copy.
    void Append(std::string_view text);
    // The same for text that the caller keeps alive and unchanged as long as this section.
    void AppendView(std::string_view text);
    // The same for a text whose first "=" the caller found at Equals (npos when none).
    void AppendView(std::string_view text, std::size_t equals);
    // The last line named Name, or nullptr.
    const TLine* Find(std::string_view name);
    // Replaces the last line named Name in place, or appends "Name=Value".
    void Write(std::string_view name, std::string_view value);
    // Removes the last line named Name; false when there is none.
    bool Delete(std::string_view name);
    // The line a lookup of the name of the stored line at Line finds (nullptr when none): the line
    // itself unless a name repeats, so a walk over a section costs no lookups.
    const TLine* FoundFor(std::size_t line);

private:
    // The index is a flat open-addressing table of (name hash, line position): a probe reads adjacent
    // slots and looks at a line's text only when the hash matches.
    struct TSlot {
        uint32_t Hash;
        uint32_t Line; // NoSlot when empty
    };

    // Stores Line at the end; a copy it owns is freed when it cannot be stored.
    void AppendLine(const TLine& line);
    void IndexLine(std::size_t line);
    void EnsureIndex();
    void Grow();
    std::size_t FindLine(std::string_view name);

    std::string FName;
    std::vector<TLine> FLines;
    std::vector<TSlot> FSlots;
    std::size_t FIndexedCount = 0;
    bool FIndexed = false;
    // Whether two indexed lines share a name. Without such pairs a line that carries the name is the
    // answer, so a lookup first tries the line after the last one found: callers walking a list in
    // the section's own order then skip the hashing and the probes.
    bool FHasRepeatedNames = false;
    std::size_t FLastFound = static_cast<std::size_t>(-1);
};

} // namespace tavik::ini

/*
 * Keeps a section's lines in order and answers lookups by name from a flat hash table of line
 * positions. Views and owned copies both enter through AppendLine, which touches the table only
 * once it exists. Lookups, rewrites and deletions go through FindLine, which first has EnsureIndex
 * build the table if it is missing. As the table holds positions in FLines and not names, a change
 * that moves lines has to drop it, while swapping a line for another of the same name can leave it
 * alone.
 */
#include "ini/IniSection.h"

#include "platform/TextCase.h"

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tavik::ini {
namespace {

constexpr std::size_t NoLine = static_cast<std::size_t>(-1);
constexpr uint32_t NoSlot = UINT32_MAX;

uint32_t ShortHash(std::string_view name) {
    const std::size_t hash = TNoCaseHash()(name);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

} // namespace

// Eight bytes at a time: a lower-case ASCII letter loses its 0x20 bit, as FoldAscii folds it, and no
// other byte changes.
std::size_t TNoCaseHash::operator()(std::string_view text) const {
    constexpr uint64_t Ones = 0x0101010101010101ull, High = 0x8080808080808080ull;
    constexpr uint64_t Multiplier = 0x9E3779B97F4A7C15ull;
    // The top bits are cleared before adding, so no byte carries into the next. For 'a' (0x61),
    // adding 0x1F gives 0x80 and sets the top bit, while adding 5 gives 0x66 and does not, so 0x80
    // >> 2 yields the 0x20 to clear. '{' (0x7B) plus 5 reaches 0x80 and is left out, and ~bytes
    // leaves out codes from 0x80 up.
    const auto fold = [](uint64_t bytes) {
        const uint64_t low7 = bytes & ~High;
        const uint64_t fromA = low7 + (0x80 - 'a') * Ones;    // high bit set where at least 'a'
        const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * Ones; // high bit set where above 'z'
        const uint64_t lower = fromA & ~aboveZ & ~bytes & High;
        return bytes & ~(lower >> 2);
    };
    uint64_t hash = Multiplier ^ text.size();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, 8);
        hash = (hash ^ fold(bytes)) * Multiplier;
        hash ^= hash >> 29;
    }
    // The last one to seven bytes are padded with zeros; the length in the starting value tells
    // them from real NUL characters.
    if (at < text.size()) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, text.size() - at);
        hash = (hash ^ fold(bytes)) * Multiplier;
    }
    hash ^= hash >> 32;
    hash *= Multiplier;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

bool TNoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    return SameTextNoCase(a, b);
}

std::string_view TrimControls(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

TLine::TLine(std::string_view text) : TLine(text, text.find('=')) {}

TLine::TLine(std::string_view text, std::size_t equals, bool owned) : FData(text.data()) {
    // The top bit of FSize is the ownership flag, so a length must fit in the other 31 bits. That
    // also keeps an "=" position within the text below NoEquals.
    if (text.size() >= OwnedBit)
        throw std::length_error("An ini line is longer than 2 GiB.");
    FSize = static_cast<uint32_t>(text.size()) | (owned ? OwnedBit : 0);
    FEquals = equals == std::string_view::npos ? NoEquals : static_cast<uint32_t>(equals);
}

std::string_view TLine::Name() const {
    return HasEquals() ? Text().substr(0, FEquals) : std::string_view();
}

std::string_view TLine::Value() const {
    return HasEquals() ? Text().substr(FEquals + 1) : std::string_view();
}

namespace {

// A line with its own copy of the texts joined, which the section frees.
TLine OwnedCopy(std::initializer_list<std::string_view> parts, std::size_t equals) {
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    std::unique_ptr<char[]> copy(new char[size]);
    char* end = copy.get();
    for (const std::string_view part : parts)
        end = std::copy(part.begin(), part.end(), end);
    // This constructor throws for an overlong text, so the unique_ptr gives up the copy only once
    // the line exists.
    const TLine line(std::string_view(copy.get(), size), equals, true);
    copy.release();
    return line;
}

void Release(const TLine& line) {
    if (line.IsOwned())
        delete[] line.Text().data();
}

} // namespace

TSection::TSection(std::string_view name) : FName(name) {}

TSection::~TSection() {
    for (const TLine& line : FLines)
        Release(line);
}

void TSection::Append(std::string_view text) {
    AppendLine(OwnedCopy({text}, text.find('=')));
}

void TSection::AppendView(std::string_view text) {
    AppendView(text, text.find('='));
}

void TSection::AppendView(std::string_view text, std::size_t equals) {
    AppendLine(TLine(text, equals));
}

void TSection::AppendLine(const TLine& line) {
    try {
        if (FLines.size() >= NoSlot)
            throw std::length_error("An ini section has too many lines.");
        FLines.push_back(line);
    } catch (...) {
        Release(line);
        throw;
    }
    if (FIndexed)
        IndexLine(FLines.size() - 1);
}

const TLine* TSection::Find(std::string_view name) {
    const std::size_t line = FindLine(name);
    return line == NoLine ? nullptr : &FLines[line];
}

void TSection::Write(std::string_view name, std::string_view value) {
    const std::size_t line = FindLine(name);
    // Name "a=b" with value "c" gives "a=b=c" split at 1, so it is stored as name "a" with value
    // "b=c". Without "=" in the name, find gives npos and the minimum is the name's length.
    if (line == NoLine) {
        // The line's first "=" may lie in the name.
        AppendLine(OwnedCopy({name, "=", value}, std::min(name.find('='), name.size())));
        return;
    }
    // Same name up to letter case, so the line keeps its place in the index.
    const TLine rewritten = OwnedCopy({name, "=", value}, name.size());
    // The new copy is complete before the old one goes, so a failed allocation changes nothing and
    // the arguments may view the old line.
    Release(FLines[line]);
    FLines[line] = rewritten;
}

bool TSection::Delete(std::string_view name) {
    const std::size_t line = FindLine(name);
    if (line == NoLine)
        return false;
    Release(FLines[line]);
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(line));
    // Positions after it have moved, and an earlier line of that name now answers: index anew when needed.
    FIndexed = false;
    return true;
}

// Line must be a valid position. A line without "=" has the empty name, so it gets the last
// "=value" line or nullptr.
const TLine* TSection::FoundFor(std::size_t line) {
    EnsureIndex();
    if (!FHasRepeatedNames && FLines[line].HasEquals())
        return &FLines[line];
    const std::size_t last = FindLine(FLines[line].Name());
    return last == NoLine ? nullptr : &FLines[last];
}

void TSection::IndexLine(std::size_t line) {
    if (!FLines[line].HasEquals())
        return;
    const std::string_view name = FLines[line].Name();
    // Staying at most two thirds full leaves an empty slot to end each probe. With 16 slots and
    // ten names stored, the next line gives 33 > 32 and doubles the table. Repeated names share
    // one slot and are not counted.
    if ((FIndexedCount + 1) * 3 > FSlots.size() * 2)
        Grow();
    const uint32_t hash = ShortHash(name);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        TSlot& entry = FSlots[slot];
        if (entry.Line == NoSlot) {
            entry = {hash, static_cast<uint32_t>(line)};
            ++FIndexedCount;
            return;
        }
        if (entry.Hash == hash && TNoCaseEqual()(FLines[entry.Line].Name(), name)) {
            entry.Line = static_cast<uint32_t>(line); // a later line of the same name takes over
            FHasRepeatedNames = true;
            return;
        }
    }
}

void TSection::Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(std::max<std::size_t>(16, old.size() * 2), TSlot{0, NoSlot});
    const std::size_t mask = FSlots.size() - 1;
    for (const TSlot& entry : old) {
        if (entry.Line == NoSlot)
            continue;
        std::size_t slot = entry.Hash & mask;
        while (FSlots[slot].Line != NoSlot)
            slot = (slot + 1) & mask;
        FSlots[slot] = entry;
    }
}

void TSection::EnsureIndex() {
    if (FIndexed)
        return;
    FSlots.clear();
    FIndexedCount = 0;
    FHasRepeatedNames = false;
    // At most two thirds full: eight-byte slots keep the probes of a lookup within a cache line or two.
    std::size_t size = 16;
    // For 100 lines the size must reach 150, so it doubles from 16 to 256. That is room enough for
    // all names to differ, so the loop below never causes a Grow.
    while (size * 2 < FLines.size() * 3)
        size *= 2;
    FSlots.assign(size, TSlot{0, NoSlot});
    for (std::size_t line = 0; line < FLines.size(); ++line)
        IndexLine(line);
    FIndexed = true;
}

std::size_t TSection::FindLine(std::string_view name) {
    // Must come first: it refreshes FHasRepeatedNames and provides at least 16 slots, so the mask
    // below is valid even for an empty section.
    EnsureIndex();
    const std::size_t next = FLastFound + 1; // 0 after no lookup yet
    // FLastFound may be stale after a Delete, which does no harm because the range and the name
    // are checked here. HasEquals keeps a lookup of the empty name from matching a line without
    // "=".
    if (!FHasRepeatedNames && next < FLines.size() && FLines[next].HasEquals() &&
        TNoCaseEqual()(FLines[next].Name(), name))
        return FLastFound = next;
    const uint32_t hash = ShortHash(name);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const TSlot& entry = FSlots[slot];
        if (entry.Line == NoSlot)
            return NoLine;
        if (entry.Hash == hash && TNoCaseEqual()(FLines[entry.Line].Name(), name))
            return FLastFound = entry.Line;
    }
}

} // namespace tavik::ini

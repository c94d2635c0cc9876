#include "ini/IniSection.h"

#include "platform/TextCase.h"

#include <algorithm>

namespace tavik::ini {
namespace {

constexpr std::size_t NoLine = static_cast<std::size_t>(-1);

} // namespace

std::size_t TNoCaseHash::operator()(std::string_view text) const {
    // FNV-1a over the folded bytes.
    std::size_t hash = 14695981039346656037ull;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
    return hash;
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

std::string_view TLine::Name() const {
    return Equals == std::string::npos ? std::string_view() : Text.substr(0, Equals);
}

std::string_view TLine::Value() const {
    return Equals == std::string::npos ? std::string_view() : Text.substr(Equals + 1);
}

TSection::TSection(std::string_view name) : FName(name) {}

void TSection::Append(std::string text) {
    FOwned.push_back(std::move(text));
    AppendView(FOwned.back());
    FLines.back().Owned = FOwned.size() - 1;
}

void TSection::AppendView(std::string_view text) {
    FLines.push_back(TLine{text, text.find('='), std::string::npos});
    if (FIndexed)
        IndexLine(FLines.size() - 1);
}

const TLine* TSection::Find(std::string_view name) {
    const std::size_t line = FindLine(name);
    return line == NoLine ? nullptr : &FLines[line];
}

void TSection::Write(std::string_view name, std::string_view value) {
    std::string text;
    text.reserve(name.size() + 1 + value.size());
    text.append(name).append(1, '=').append(value);
    const std::size_t line = FindLine(name);
    if (line == NoLine) {
        Append(std::move(text));
        return;
    }
    // Same name up to letter case, so the line keeps its place in the index. A rewritten line reuses
    // its own string, so repeated writes do not pile up texts.
    TLine& stored = FLines[line];
    if (stored.Owned == std::string::npos) {
        FOwned.push_back(std::move(text));
        stored.Owned = FOwned.size() - 1;
    } else {
        FOwned[stored.Owned] = std::move(text);
    }
    stored.Text = FOwned[stored.Owned];
    stored.Equals = name.size();
}

bool TSection::Delete(std::string_view name) {
    const std::size_t line = FindLine(name);
    if (line == NoLine)
        return false;
    if (FLines[line].Owned != std::string::npos)
        FOwned[FLines[line].Owned] = std::string(); // its slot stays, so later indexes hold
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(line));
    // Positions after it have moved, and an earlier line of that name now answers: index anew when needed.
    FIndexed = false;
    return true;
}

std::vector<const TLine*> TSection::FoundPerLine() {
    EnsureIndex();
    std::vector<const TLine*> found(FLines.size(), nullptr);
    // An indexed line is the last of its name, so it answers for itself; only the others need a lookup.
    for (const TSlot& entry : FSlots)
        if (entry.Line != NoLine)
            found[entry.Line] = &FLines[entry.Line];
    for (std::size_t line = 0; line < FLines.size(); ++line)
        if (found[line] == nullptr) {
            const std::size_t last = FindLine(FLines[line].Name());
            found[line] = last == NoLine ? nullptr : &FLines[last];
        }
    return found;
}

void TSection::IndexLine(std::size_t line) {
    const std::string_view name = FLines[line].Name();
    if (FLines[line].Equals == std::string::npos)
        return;
    if ((FIndexedCount + 1) * 2 > FSlots.size())
        Grow();
    const std::size_t hash = TNoCaseHash()(name);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        TSlot& entry = FSlots[slot];
        if (entry.Line == NoLine) {
            entry = {hash, line};
            ++FIndexedCount;
            return;
        }
        if (entry.Hash == hash && TNoCaseEqual()(FLines[entry.Line].Name(), name)) {
            entry.Line = line; // a later line of the same name takes over
            return;
        }
    }
}

void TSection::Grow() {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(std::max<std::size_t>(16, old.size() * 2), TSlot{0, NoLine});
    const std::size_t mask = FSlots.size() - 1;
    for (const TSlot& entry : old) {
        if (entry.Line == NoLine)
            continue;
        std::size_t slot = entry.Hash & mask;
        while (FSlots[slot].Line != NoLine)
            slot = (slot + 1) & mask;
        FSlots[slot] = entry;
    }
}

void TSection::EnsureIndex() {
    if (FIndexed)
        return;
    FSlots.clear();
    FIndexedCount = 0;
    std::size_t size = 16;
    while (size < FLines.size() * 2)
        size *= 2;
    FSlots.assign(size, TSlot{0, NoLine});
    for (std::size_t line = 0; line < FLines.size(); ++line)
        IndexLine(line);
    FIndexed = true;
}

std::size_t TSection::FindLine(std::string_view name) {
    EnsureIndex();
    const std::size_t hash = TNoCaseHash()(name);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const TSlot& entry = FSlots[slot];
        if (entry.Line == NoLine)
            return NoLine;
        if (entry.Hash == hash && TNoCaseEqual()(FLines[entry.Line].Name(), name))
            return entry.Line;
    }
}

} // namespace tavik::ini

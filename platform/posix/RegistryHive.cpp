#include "platform/posix/RegistryHive.h"

#include "platform/Errors.h"
#include "platform/TextCase.h"
#include "platform/posix/RegistryText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace tavik::reg {
namespace {

// The form this store writes; the older "REGEDIT4" form is read too.
const char* const Header = "Windows Registry Editor Version 5.00";
const char* const AnsiHeader = "REGEDIT4";

constexpr uint32_t RegSz = 1, RegExpandSz = 2, RegDWord = 4, RegMultiSz = 7;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), FoldAscii);
    return text;
}

std::string TrimLeft(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return text.substr(start);
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           SameTextNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool AllHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Reads a quoted string at Pos (on the opening quote), undoing the \\ and \" escapes.
bool ParseQuoted(const std::string& line, std::size_t& pos, std::string& text) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        if (line[pos] == '"') {
            ++pos;
            return true;
        }
        if (line[pos] == '\\') {
            if (++pos >= line.size() || (line[pos] != '\\' && line[pos] != '"'))
                return false;
        }
        text.push_back(line[pos]);
    }
    return false;
}

std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// Splits "hex:list" (REG_BINARY) or "hex(type):list"; false for other data. A type of more than eight
// digits is no registry type, and the value is then kept as read without a type.
bool SplitHexData(const std::string& data, std::optional<uint32_t>& type, std::string& list) {
    if (StartsWithNoCase(data, "hex:")) {
        type = 3;
        list = data.substr(4);
        return true;
    }
    const std::size_t close = data.find("):");
    if (!StartsWithNoCase(data, "hex(") || close == std::string::npos || close <= 4 ||
        !AllHex(std::string_view(data).substr(4, close - 4)))
        return false;
    type = close - 4 <= 8 ? std::optional<uint32_t>(std::stoul(data.substr(4, close - 4), nullptr, 16))
                          : std::nullopt;
    list = data.substr(close + 2);
    return true;
}

bool ParseData(const std::string& data, TValue& value) {
    std::size_t pos = 0;
    if (ParseQuoted(data, pos, value.Text))
        return pos == data.size();
    if (StartsWithNoCase(data, "dword:")) {
        const std::string digits = data.substr(6);
        if (digits.empty() || digits.size() > 8 || !AllHex(digits))
            return false;
        value.Type = TValueType::DWord;
        value.DWord = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        return true;
    }
    value.Type = TValueType::Other;
    value.Text = data;
    std::optional<uint32_t> type;
    std::string list;
    return SplitHexData(data, type, list);
}

// A typed hex value, continuation lines joined, as this store keeps it: four bytes of type REG_DWORD
// are a number; the text types of a "REGEDIT4" file hold ANSI bytes, which the "5.00" form this store
// writes holds as UTF-16LE.
void SettleHexValue(TValue& value, bool ansiFile) {
    std::optional<uint32_t> type;
    std::string list;
    if (!SplitHexData(value.Text, type, list) || !type)
        return;
    const std::optional<std::string> bytes = ParseHexBytes(list);
    if (!bytes)
        return;
    if (*type == RegDWord && bytes->size() == 4) {
        value.Type = TValueType::DWord;
        value.DWord = 0;
        for (int i = 3; i >= 0; --i)
            value.DWord = value.DWord << 8 | static_cast<uint8_t>((*bytes)[static_cast<std::size_t>(i)]);
        value.Text.clear();
    } else if (ansiFile && (*type == RegSz || *type == RegExpandSz || *type == RegMultiSz)) {
        value.Text = value.Text.substr(0, value.Text.find(':') + 1) + FormatHexBytes(Utf8ToUtf16Le(*bytes));
    }
}

// One value line: a name ("@" for the default value), "=" with blanks allowed around it, and the data;
// false when it is not one. Deletion is set for the data "-", which removes the value.
bool ParseValue(const std::string& line, TValue& value, bool& deletion) {
    std::size_t pos = 0;
    if (line.front() == '@')
        pos = 1;
    else if (!ParseQuoted(line, pos, value.Name))
        return false;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    const std::string data = TrimLeft(line.substr(pos + 1));
    deletion = data == "-";
    return deletion || ParseData(data, value);
}

// The file's text as UTF-8 lines without their line ends or trailing blanks: a UTF-16LE file (the
// registry editor's export, with its byte-order mark) is decoded, a UTF-8 byte-order mark dropped.
std::optional<std::vector<std::string>> SplitLines(const std::string& bytes) {
    std::optional<std::string> text = bytes;
    if (bytes.rfind("\xFF\xFE", 0) == 0)
        text = Utf16LeToUtf8(std::string_view(bytes).substr(2));
    else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        text = bytes.substr(3);
    if (!text)
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text->size();) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        std::string line = text->substr(start, end - start);
        // Every CR before the LF goes, or a rewrite would drop one per round and change the value.
        while (!line.empty() && (line.back() == '\r' || IsBlank(line.back())))
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

[[noreturn]] void FailAt(const std::string& fileName, std::size_t index) {
    throw ERegistryException("Registry file \"" + fileName + "\" cannot be read (line " +
                             std::to_string(index + 1) + "); it was left unchanged");
}

} // namespace

// Applies the lines of a hive file in order, as the registry editor imports them. The values of each key are
// collected with an index of their folded names and handed to the key at the end: a key of many values,
// set, replaced and deleted line by line, is read in linear time.
class THiveReader {
public:
    THiveReader(const std::vector<std::string>& lines, const std::string& fileName)
        : FLines(lines), FFileName(fileName) {}

    THive Read() {
        THive hive;
        if (std::all_of(FLines.begin(), FLines.end(),
                        [](const std::string& l) { return TrimLeft(l).empty(); }))
            return hive; // an empty file is an empty hive
        FAnsi = FLines[0] == AnsiHeader;
        if (!FAnsi && FLines[0] != Header)
            Fail(0);
        for (FIndex = 1; FIndex < FLines.size(); ++FIndex) {
            const std::string line = TrimLeft(FLines[FIndex]);
            if (line.empty() || line.front() == ';')
                continue;
            if (line.front() == '[')
                KeyLine(hive, line);
            else
                ValueLine(line);
        }
        for (std::size_t slot = 0; slot < FValues.size(); ++slot) {
            if (hive.FSlots[slot].Deleted)
                continue;
            for (std::optional<TValue>& value : FValues[slot].Values)
                if (value)
                    hive.FSlots[slot].Key.Values.push_back(std::move(*value));
        }
        return hive;
    }

private:
    // A key's values as read so far: a deleted one leaves a gap, so a value set again goes last, as it
    // would in the registry. The few values of a usual key are searched; past that an index answers.
    struct TKeyValues {
        static constexpr std::size_t Searched = 16;
        std::vector<std::optional<TValue>> Values;
        std::unordered_map<std::string, std::size_t> Index; // folded name -> position, once past Searched

        std::optional<TValue>* Find(const std::string& name) {
            if (Values.size() <= Searched) {
                for (std::optional<TValue>& value : Values)
                    if (value && SameName(value->Name, name))
                        return &value;
                return nullptr;
            }
            const auto found = Index.find(Folded(name));
            return found == Index.end() ? nullptr : &Values[found->second];
        }
        void Erase(std::optional<TValue>& value) {
            if (!Index.empty())
                Index.erase(Folded(value->Name));
            value.reset();
        }
        void Add(TValue value) {
            Values.push_back(std::move(value));
            if (Values.size() == Searched + 1) {
                for (std::size_t i = 0; i < Values.size(); ++i)
                    if (Values[i])
                        Index.emplace(Folded(Values[i]->Name), i);
            } else if (Values.size() > Searched + 1) {
                Index.emplace(Folded(Values.back()->Name), Values.size() - 1);
            }
        }
    };

    [[noreturn]] void Fail(std::size_t index) const { FailAt(FFileName, index); }

    // "[path]" opens (and creates) a key; "[-path]" deletes it with every key below it.
    void KeyLine(THive& hive, const std::string& line) {
        const bool deletion = line.size() > 1 && line[1] == '-';
        const std::size_t first = deletion ? 2 : 1;
        if (line.size() < first + 2 || line.back() != ']')
            Fail(FIndex);
        const std::string path = line.substr(first, line.size() - first - 1);
        // Each level is a key of its own, its whole path kept: a deeper line would cost memory by the
        // square of its length.
        if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\')) >= MaxKeyDepth)
            Fail(FIndex);
        FSlot = THive::NoSlot;
        FKeyDeleted = deletion;
        if (deletion) {
            hive.DeleteTree(path);
            return;
        }
        bool added = false;
        FSlot = hive.EnsureKey(path, added);
    }

    void ValueLine(const std::string& line) {
        TValue value;
        bool deletion = false;
        if ((FSlot == THive::NoSlot && !FKeyDeleted) || !ParseValue(line, value, deletion))
            Fail(FIndex);
        // A long binary value goes on over lines ending in a backslash.
        while (!deletion && value.Type == TValueType::Other && value.Text.back() == '\\') {
            if (++FIndex >= FLines.size())
                Fail(FIndex - 1);
            value.Text += "\n" + FLines[FIndex];
        }
        if (FSlot == THive::NoSlot)
            return; // the values of a deleted key go with it
        if (FValues.size() <= FSlot)
            FValues.resize(FSlot + 1);
        TKeyValues& values = FValues[FSlot];
        std::optional<TValue>* found = values.Find(value.Name);
        if (deletion) {
            if (found != nullptr)
                values.Erase(*found);
            return;
        }
        if (value.Type == TValueType::Other)
            SettleHexValue(value, FAnsi);
        if (found != nullptr) {
            value.Name = (*found)->Name; // the name keeps the letters it first had
            **found = std::move(value);
            return;
        }
        values.Add(std::move(value));
    }

    const std::vector<std::string>& FLines;
    const std::string& FFileName;
    std::size_t FIndex = 0;
    bool FAnsi = false;
    std::size_t FSlot = THive::NoSlot; // the key the value lines go to
    bool FKeyDeleted = false;          // after "[-path]": its value lines are dropped
    std::vector<TKeyValues> FValues;   // by slot
};

bool SameName(const std::string& a, const std::string& b) {
    return SameTextNoCase(a, b);
}

THive THive::Parse(const std::string& Text, const std::string& FileName) {
    const std::optional<std::vector<std::string>> lines = SplitLines(Text);
    if (!lines)
        FailAt(FileName, 0);
    return THiveReader(*lines, FileName).Read();
}

std::string THive::Format() const {
    std::string text = std::string(Header) + "\n\n";
    for (const TSlot& slot : FSlots) {
        if (slot.Deleted)
            continue;
        const TKey& key = slot.Key;
        text += "[" + key.Path + "]\n";
        for (const TValue& value : key.Values) {
            text += value.Name.empty() ? "@" : Quote(value.Name);
            text += "=";
            if (value.Type == TValueType::String) {
                text += Quote(value.Text);
            } else if (value.Type == TValueType::DWord) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x", value.DWord);
                text += digits;
            } else {
                text += value.Text;
            }
            text += "\n";
        }
        text += "\n";
    }
    return text;
}

std::size_t THive::SlotOf(const std::string& Path) const {
    const auto found = FKeyIndex.find(Folded(Path));
    return found == FKeyIndex.end() ? NoSlot : found->second;
}

TKey* THive::FindKey(const std::string& Path) {
    const std::size_t slot = SlotOf(Path);
    return slot == NoSlot ? nullptr : &FSlots[slot].Key;
}

bool THive::CreateKey(const std::string& Path) {
    bool added = false;
    EnsureKey(Path, added);
    return added;
}

std::size_t THive::EnsureKey(const std::string& Path, bool& added) {
    std::string folded = Folded(Path);
    if (const auto found = FKeyIndex.find(folded); found != FKeyIndex.end())
        return found->second;
    added = true;
    // A path starting with a backslash has no parent: an empty key would be written as "[]", which no
    // reader takes.
    const std::size_t separator = Path.rfind('\\');
    const std::size_t parent = separator != std::string::npos && separator > 0
                                   ? EnsureKey(Path.substr(0, separator), added)
                                   : NoSlot;
    const std::size_t slot = FSlots.size();
    FKeyIndex.emplace(std::move(folded), slot);
    FSlots.push_back(TSlot{TKey{Path, {}}, false, {}});
    if (parent != NoSlot)
        FSlots[parent].Children.push_back(slot);
    return slot;
}

// Every key below Path was made with its parents, so it is found through the children of Path's key.
bool THive::DeleteTree(const std::string& Path) {
    const std::size_t top = SlotOf(Path);
    if (top == NoSlot)
        return false;
    std::vector<std::size_t> pending{top};
    while (!pending.empty()) {
        TSlot& slot = FSlots[pending.back()];
        pending.pop_back();
        if (slot.Deleted)
            continue;
        slot.Deleted = true;
        FKeyIndex.erase(Folded(slot.Key.Path));
        slot.Key.Values.clear();
        pending.insert(pending.end(), slot.Children.begin(), slot.Children.end());
        slot.Children.clear();
    }
    return true;
}

std::vector<std::string> THive::SubkeyNames(const std::string& Path) const {
    std::vector<std::string> names;
    const std::size_t top = SlotOf(Path);
    if (top == NoSlot)
        return names;
    for (const std::size_t child : FSlots[top].Children) {
        const TSlot& slot = FSlots[child];
        if (!slot.Deleted)
            names.push_back(slot.Key.Path.substr(Path.size() + 1));
    }
    return names;
}

TValue* THive::FindValue(TKey& Key, const std::string& Name) {
    for (TValue& value : Key.Values)
        if (SameName(value.Name, Name))
            return &value;
    return nullptr;
}

void THive::SetValue(TKey& Key, TValue Value) {
    if (TValue* existing = FindValue(Key, Value.Name)) {
        Value.Name = existing->Name;
        *existing = std::move(Value);
    } else {
        Key.Values.push_back(std::move(Value));
    }
}

} // namespace tavik::reg

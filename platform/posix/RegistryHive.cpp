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

bool StartsWithPath(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path[parent.size()] == '\\' &&
           SameName(path.substr(0, parent.size()), parent);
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

// Applies the lines of a hive file in order, as the registry editor imports them.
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
        return hive;
    }

private:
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
        FKey = nullptr;
        FKeyDeleted = deletion;
        if (deletion) {
            hive.DeleteTree(path);
            return;
        }
        hive.CreateKey(path);
        FKey = hive.FindKey(path);
    }

    void ValueLine(const std::string& line) {
        TValue value;
        bool deletion = false;
        if ((FKey == nullptr && !FKeyDeleted) || !ParseValue(line, value, deletion))
            Fail(FIndex);
        // A long binary value goes on over lines ending in a backslash.
        while (!deletion && value.Type == TValueType::Other && value.Text.back() == '\\') {
            if (++FIndex >= FLines.size())
                Fail(FIndex - 1);
            value.Text += "\n" + FLines[FIndex];
        }
        if (FKey == nullptr)
            return; // the values of a deleted key go with it
        if (deletion) {
            if (const TValue* existing = THive::FindValue(*FKey, value.Name))
                FKey->Values.erase(FKey->Values.begin() + (existing - FKey->Values.data()));
            return;
        }
        if (value.Type == TValueType::Other)
            SettleHexValue(value, FAnsi);
        THive::SetValue(*FKey, std::move(value));
    }

    const std::vector<std::string>& FLines;
    const std::string& FFileName;
    std::size_t FIndex = 0;
    bool FAnsi = false;
    TKey* FKey = nullptr;     // the key the value lines go to
    bool FKeyDeleted = false; // after "[-path]": its value lines are dropped
};

} // namespace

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
    for (const TKey& key : FKeys) {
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

TKey* THive::FindKey(const std::string& Path) {
    const auto found = FKeyIndex.find(Folded(Path));
    return found == FKeyIndex.end() ? nullptr : &FKeys[found->second];
}

bool THive::CreateKey(const std::string& Path) {
    if (FindKey(Path) != nullptr)
        return false;
    // A path starting with a backslash has no parent: an empty key would be written as "[]", which no
    // reader takes.
    const std::size_t separator = Path.rfind('\\');
    if (separator != std::string::npos && separator > 0)
        CreateKey(Path.substr(0, separator));
    FKeyIndex.emplace(Folded(Path), FKeys.size());
    FKeys.push_back(TKey{Path, {}});
    return true;
}

bool THive::DeleteTree(const std::string& Path) {
    const auto removed = std::remove_if(FKeys.begin(), FKeys.end(), [&](const TKey& key) {
        return SameName(key.Path, Path) || StartsWithPath(key.Path, Path);
    });
    const bool any = removed != FKeys.end();
    FKeys.erase(removed, FKeys.end());
    if (any) {
        FKeyIndex.clear();
        for (std::size_t i = 0; i < FKeys.size(); ++i)
            FKeyIndex.emplace(Folded(FKeys[i].Path), i);
    }
    return any;
}

std::vector<std::string> THive::SubkeyNames(const std::string& Path) const {
    std::vector<std::string> names;
    for (const TKey& key : FKeys) {
        if (!StartsWithPath(key.Path, Path))
            continue;
        const std::string rest = key.Path.substr(Path.size() + 1);
        const std::string name = rest.substr(0, rest.find('\\'));
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); }))
            names.push_back(name);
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

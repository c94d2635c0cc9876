#include "platform/posix/RegistryHive.h"

#include "platform/TextCase.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tavik::reg {
namespace {

const char* const Header = "Windows Registry Editor Version 5.00";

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

bool IsOtherType(const std::string& data) {
    if (data.rfind("hex:", 0) == 0)
        return true;
    const std::size_t close = data.find("):");
    return data.rfind("hex(", 0) == 0 && close != std::string::npos && close > 4 &&
           std::all_of(data.begin() + 4, data.begin() + static_cast<std::ptrdiff_t>(close),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool ParseData(const std::string& data, TValue& value) {
    std::size_t pos = 0;
    if (ParseQuoted(data, pos, value.Text))
        return pos == data.size();
    if (data.size() == 14 && data.rfind("dword:", 0) == 0 &&
        std::all_of(data.begin() + 6, data.end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        value.Type = TValueType::DWord;
        value.DWord = static_cast<uint32_t>(std::stoul(data.substr(6), nullptr, 16));
        return true;
    }
    value.Type = TValueType::Other;
    value.Text = data;
    return IsOtherType(data);
}

// One value line; false when it is not one.
bool ParseValue(const std::string& line, TValue& value) {
    std::size_t pos = 0;
    if (line.rfind("@=", 0) == 0)
        pos = 1;
    else if (!ParseQuoted(line, pos, value.Name))
        return false;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    return ParseData(line.substr(pos + 1), value);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Every CR before the LF goes, or a rewrite would drop one per round and change the value.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace

bool SameName(const std::string& a, const std::string& b) {
    return SameTextNoCase(a, b);
}

THive THive::Parse(const std::string& Text, const std::string& FileName) {
    const std::vector<std::string> lines = SplitLines(Text);
    auto fail = [&](std::size_t index) {
        throw ERegistryException("Registry file \"" + FileName + "\" cannot be read (line " +
                                 std::to_string(index + 1) + "); it was left unchanged");
    };
    if (lines.empty() || lines[0] != Header)
        fail(0);
    THive hive;
    TKey* key = nullptr;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']')
                fail(i);
            const std::string path = line.substr(1, line.size() - 2);
            hive.CreateKey(path);
            key = hive.FindKey(path);
            continue;
        }
        TValue value;
        if (key == nullptr || !ParseValue(line, value))
            fail(i);
        // A long binary value goes on over lines ending in a backslash.
        while (value.Type == TValueType::Other && value.Text.back() == '\\') {
            if (++i >= lines.size())
                fail(i - 1);
            value.Text += "\n" + lines[i];
        }
        SetValue(*key, std::move(value));
    }
    return hive;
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
    for (TKey& key : FKeys)
        if (SameName(key.Path, Path))
            return &key;
    return nullptr;
}

bool THive::CreateKey(const std::string& Path) {
    if (FindKey(Path) != nullptr)
        return false;
    // A path starting with a backslash has no parent: an empty key would be written as "[]", which no
    // reader takes.
    const std::size_t separator = Path.rfind('\\');
    if (separator != std::string::npos && separator > 0)
        CreateKey(Path.substr(0, separator));
    FKeys.push_back(TKey{Path, {}});
    return true;
}

bool THive::DeleteTree(const std::string& Path) {
    const auto removed = std::remove_if(FKeys.begin(), FKeys.end(), [&](const TKey& key) {
        return SameName(key.Path, Path) || StartsWithPath(key.Path, Path);
    });
    const bool any = removed != FKeys.end();
    FKeys.erase(removed, FKeys.end());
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

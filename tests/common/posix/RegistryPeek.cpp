/*
 * Looks into and edits the text file that stands in for the registry, without going through the
 * program's own settings code. Each call parses the file afresh through LoadHive, so it sees what
 * was last written to disk, and PlaceValue writes the whole hive back. XDG_CONFIG_HOME must be set
 * first, as a TConfigHome does, because HivePath builds a string straight from it.
 */
#include "common/RegistryPeek.h"

#include "common/ConfigHome.h"
#include "platform/posix/RegistryHive.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::test {
namespace {

std::string HivePath() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + TConfigHome::HiveName;
}

reg::THive LoadHive() {
    std::ifstream in(HivePath(), std::ios::binary);
    // A file that cannot be opened counts as an empty hive, so PlaceValue can be the first to
    // write one.
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return reg::THive::Parse(text.str(), HivePath());
}

std::string FullPath(const std::string& keyPath) {
    return keyPath.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + keyPath;
}

std::string Hex(const std::string& bytes) {
    std::string text;
    // The unsigned type matters: a negative char would be sign-extended when passed to snprintf,
    // and 0xff would come out as more than two digits.
    for (unsigned char c : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", c);
        text += (text.empty() ? "" : ",") + std::string(digits);
    }
    return text;
}

} // namespace

std::optional<std::vector<std::string>> PeekValues(const std::string& keyPath) {
    reg::THive hive = LoadHive();
    reg::TKey* key = hive.FindKey(FullPath(keyPath));
    if (key == nullptr)
        return std::nullopt;
    std::vector<std::string> values;
    for (const reg::TValue& value : key->Values) {
        if (value.Type == reg::TValueType::String) {
            values.push_back(value.Name + "=sz:" + value.Text);
        } else if (value.Type == reg::TValueType::DWord) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08x", value.DWord);
            values.push_back(value.Name + "=dword:" + digits);
        } else {
            values.push_back(value.Name + "=other");
        }
    }
    return values;
}

std::vector<std::string> PeekSubkeys(const std::string& keyPath) {
    return LoadHive().SubkeyNames(FullPath(keyPath));
}

void PlaceValue(const std::string& keyPath, const std::string& name, TPeekType type,
                const std::string& data) {
    reg::THive hive = LoadHive();
    hive.CreateKey(FullPath(keyPath));
    reg::TValue value{name, reg::TValueType::String, data, 0};
    if (type == TPeekType::DWord) {
        value.Type = reg::TValueType::DWord;
        // Parsing as long long takes the whole unsigned range, and the cast wraps negatives: "-1"
        // is stored as 0xffffffff.
        value.DWord = static_cast<uint32_t>(std::stoll(data));
    } else if (type == TPeekType::QWord) {
        std::string bytes;
        // Lowest byte first, as .reg text has it: "4" becomes 04,00,00,00,00,00,00,00.
        for (uint64_t number = std::stoull(data), i = 0; i < 8; ++i, number >>= 8)
            bytes += static_cast<char>(number & 0xff);
        value.Type = reg::TValueType::Other;
        value.Text = "hex(b):" + Hex(bytes);
    } else if (type == TPeekType::Binary) {
        value.Type = reg::TValueType::Other;
        value.Text = "hex:" + Hex(data);
    } else if (type == TPeekType::ExpandString) {
        std::string wide;
        // The added NUL is the string's terminator, and a zero after each char makes UTF-16LE of
        // ASCII text: "A" becomes 41,00,00,00.
        for (char c : data + '\0')
            wide += std::string(1, c) + '\0';
        value.Type = reg::TValueType::Other;
        value.Text = "hex(2):" + Hex(wide);
    }
    reg::THive::SetValue(*hive.FindKey(FullPath(keyPath)), value);
    std::filesystem::create_directories(std::filesystem::path(HivePath()).parent_path());
    std::ofstream(HivePath(), std::ios::binary | std::ios::trunc) << hive.Format();
}

} // namespace tavik::test

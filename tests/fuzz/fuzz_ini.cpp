// The ini dialect (manifests, FILES.LST): any bytes read, looked up and written back as a stable text.
#include "FuzzCheck.h"
#include "ini/MemIniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace tavik;

namespace {

// A value the dialect stores unchanged: no line breaks, no NUL, no blanks or controls at its ends.
std::string CleanValue(std::string_view bytes) {
    std::string value;
    for (char c : bytes.substr(0, 32))
        if (static_cast<unsigned char>(c) > 32)
            value.push_back(c);
    return value;
}

void LookUpEverything(TMemIniFile& ini) {
    TStrings sections, names;
    ini.ReadSections(sections);
    for (const std::string& section : sections) {
        ini.ReadSection(section, names);
        for (const std::string& name : names) {
            const std::string value = ini.ReadString(section, name, "\x01");
            // Every named line read from the file answers its own name.
            FUZZ_CHECK(name.empty() || ini.ValueExists(section, name));
            FUZZ_CHECK(name.empty() || value != "\x01" || ini.ReadString(section, name, "\x02") == "\x01");
            ini.ReadBool(section, name, false);
            ini.ReadInteger(section, name, 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TMemIniFile ini("");
    ini.SetText(bytes);
    LookUpEverything(ini);

    TStrings sections;
    ini.ReadSections(sections);
    const std::string section = sections.empty() ? "Fuzz" : sections.back();
    const std::string value = CleanValue(bytes);
    ini.WriteString(section, "FuzzKey", value);
    FUZZ_CHECK(ini.ReadString(section, "FuzzKey", "\x01") == value);

    // What GetText writes reads back as the same text and the same values.
    const std::string text = ini.GetText();
    TMemIniFile again("");
    again.SetText(text);
    FUZZ_CHECK(again.GetText() == text);
    FUZZ_CHECK(again.ReadString(section, "FuzzKey", "\x01") == value);
    return 0;
}

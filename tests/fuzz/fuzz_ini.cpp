// The ini dialect (manifests, FILES.LST): any bytes read, looked up and written back as a stable text.
#include "FuzzCheck.h"
#include "ini/MemIniFile.h"
#include "platform/TextCase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One section as a plain list of its named lines, split at the first "=": the answer a lookup must
// give is the value of the last line whose name matches without ASCII letter case.
struct TModelLine {
    std::string Name, Value;
};

std::vector<TModelLine> Model(TMemIniFile& ini, const std::string& section) {
    TStrings lines;
    ini.ReadSectionValues(section, lines);
    std::vector<TModelLine> model;
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            model.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
    return model;
}

const TModelLine* LastOf(const std::vector<TModelLine>& model, std::string_view name) {
    for (std::size_t i = model.size(); i-- > 0;)
        if (SameTextNoCase(model[i].Name, name))
            return &model[i];
    return nullptr;
}

// Lookups in the section's own order and backwards, and the walk over the section, against the model.
void CheckAgainstModel(TMemIniFile& ini, const std::string& section, const std::vector<TModelLine>& model) {
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < model.size(); ++k) {
            const TModelLine& line = model[pass == 0 ? k : model.size() - 1 - k];
            FUZZ_CHECK(ini.ReadString(section, line.Name, "\x01") == LastOf(model, line.Name)->Value);
        }
    ini.ForEachNamedValue(section, [&](std::string_view name, std::string_view value) {
        const TModelLine* last = LastOf(model, name);
        FUZZ_CHECK(last != nullptr ? value == last->Value : value.empty());
    });
}

// Deletes lines the input picks, one at a time, and compares every lookup after each.
void DeleteAndCompare(TMemIniFile& ini, const std::string& section, std::string_view bytes) {
    std::vector<TModelLine> model = Model(ini, section);
    CheckAgainstModel(ini, section, model);
    for (std::size_t i = 0; i < bytes.size() && i < 8 && !model.empty(); ++i) {
        const std::string name = model[static_cast<unsigned char>(bytes[i]) % model.size()].Name;
        ini.DeleteKey(section, name);
        const TModelLine* last = LastOf(model, name);
        model.erase(model.begin() + (last - model.data()));
        CheckAgainstModel(ini, section, model);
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
    DeleteAndCompare(ini, section, bytes.substr(bytes.size() / 2));
    ini.WriteString(section, "FuzzKey", value);

    // What GetText writes reads back as the same text and the same values.
    const std::string text = ini.GetText();
    TMemIniFile again("");
    again.SetText(text);
    FUZZ_CHECK(again.GetText() == text);
    FUZZ_CHECK(again.ReadString(section, "FuzzKey", "\x01") == value);
    return 0;
}

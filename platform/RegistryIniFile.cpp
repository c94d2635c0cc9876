// What both systems' registry stores answer alike, built on what each reads its own way.
#include "ini/RegistryIniFile.h"

namespace tavik {

void TRegistryIniFile::ReadSectionValues(const std::string& Section, TStrings& Strings) {
    TStrings names;
    ReadSection(Section, names);
    Strings.clear();
    for (const std::string& name : names)
        Strings.push_back(name + "=" + ReadString(Section, name, ""));
}

} // namespace tavik

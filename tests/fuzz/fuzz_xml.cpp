// The XML settings store over a file holding any bytes: read, looked up, changed and written, and what
// it writes reads back with the same values.
#include "FuzzCheck.h"
#include "platform/Errors.h"
#include "settings/JXMLIni.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

using namespace tavik;

namespace {

// A directory of this process's own, made once and removed at exit; in memory where the system has
// /dev/shm, since writing back every saved file to a disk would cost more than the rest of the run.
class TWorkDirectory {
public:
    TWorkDirectory() {
        FPath = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz-xml-XXXXXX");
        if (mkdtemp(FPath.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
    }
    ~TWorkDirectory() {
        std::remove(File("input.xml").c_str());
        std::remove(File("output.xml").c_str());
        rmdir(FPath.c_str());
    }
    std::string File(const char* name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

const TWorkDirectory& WorkDirectory() {
    static const TWorkDirectory directory;
    return directory;
}

using TValues = std::map<std::pair<std::string, std::string>, std::string>;

// Every section's every key, or nothing when the document refuses to be read.
bool ReadEverything(TXMLIniFile& ini, TValues& values) {
    try {
        TStrings sections, names;
        ini.ReadSections(sections);
        for (const std::string& section : sections) {
            ini.ReadSection(section, names);
            for (const std::string& name : names)
                values.emplace(std::pair(section, name), ini.ReadString(section, name, ""));
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = WorkDirectory().File("input.xml");
    const std::string output = WorkDirectory().File("output.xml");
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    TValues values;
    TXMLIniFile ini(input);
    if (!ReadEverything(ini, values))
        return 0;
    const std::string section = values.empty() ? "Fuzz" : values.begin()->first.first;
    const std::string value(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16));
    try {
        ini.WriteString(section, "FuzzKey", value);
        values[{section, "FuzzKey"}] = value;
    } catch (const EXmlError&) {
        // A name or value XML cannot hold: refused, nothing changed.
    }
    // The written file is a new one: the input is gone before UpdateFile.
    FUZZ_CHECK(std::rename(input.c_str(), output.c_str()) == 0);
    ini.UpdateFile();

    TXMLIniFile again(input);
    TValues reread;
    FUZZ_CHECK(ReadEverything(again, reread));
    for (const auto& [key, text] : values)
        FUZZ_CHECK(again.ReadString(key.first, key.second, "\x01") == text);
    return 0;
}

// The per-user registry hive text: any bytes parsed or refused; what parses formats to a text that parses
// back to the same hive.
#include "FuzzCheck.h"
#include "platform/Errors.h"
#include "platform/posix/RegistryHive.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tavik;
using namespace tavik::reg;

namespace {

void LookUpEverything(THive& hive, const std::string& text) {
    // Key paths as they appear in the text: every "[...]" line.
    for (std::size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
        const std::size_t close = text.find(']', open);
        if (close == std::string::npos || close - open > 256)
            continue;
        const std::string path = text.substr(open + 1, close - open - 1);
        hive.SubkeyNames(path);
        if (TKey* key = hive.FindKey(path)) {
            FUZZ_CHECK(SameName(key->Path, path));
            for (const TValue& value : key->Values)
                FUZZ_CHECK(THive::FindValue(*key, value.Name) != nullptr);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    THive hive;
    try {
        hive = THive::Parse(text, "HKEY_CURRENT_USER.reg");
    } catch (const ERegistryException&) {
        return 0;
    }
    LookUpEverything(hive, text);

    const std::string formatted = hive.Format();
    THive again;
    try {
        again = THive::Parse(formatted, "HKEY_CURRENT_USER.reg");
    } catch (const ERegistryException& error) {
        std::fprintf(stderr, "the formatted hive does not read back: %s\n", error.what());
        std::abort();
    }
    FUZZ_CHECK(again.Format() == formatted);

    // A change (of a text the store accepts: single-line, no NUL) and its removal keep the text readable.
    std::string value = text.substr(0, 16);
    std::erase_if(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    again.CreateKey("HKEY_CURRENT_USER\\Software\\Fuzz");
    if (TKey* key = again.FindKey("HKEY_CURRENT_USER\\Software\\Fuzz"))
        THive::SetValue(*key, TValue{"Name", TValueType::String, value, 0});
    THive::Parse(again.Format(), "HKEY_CURRENT_USER.reg");
    again.DeleteTree("HKEY_CURRENT_USER");
    FUZZ_CHECK(again.FindKey("HKEY_CURRENT_USER\\Software\\Fuzz") == nullptr);
    return 0;
}

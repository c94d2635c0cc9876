// The names a signed manifest adds ([General] Serial and Expires, [Hashes Group G], [Contents Group G]) and
// the size field of entries: any bytes read as the client reads them, every value that is accepted written
// back unchanged.
#include "FuzzCheck.h"
#include "ini/MemIniFile.h"
#include "signing/ManifestFields.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace tavik;

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void CheckSection(TMemIniFile& ini, const std::string& section) {
    const std::string hashes = "Hashes Group ";
    const bool isHashes =
        section.size() >= hashes.size() && Lower(section.substr(0, hashes.size())) == Lower(hashes);
    TStrings keys;
    ini.ReadSection(section, keys);
    for (const std::string& key : keys) {
        const std::string value = ini.ReadString(section, key, "");
        if (isHashes) {
            const std::optional<TSha256Digest> digest = ReadFileHash(ini, section.substr(hashes.size()), key);
            FUZZ_CHECK(!digest || ToHex(*digest) == Lower(value));
        }
        if (const std::optional<TPlainContent> plain = ParsePlainContent(value))
            FUZZ_CHECK(std::stoull(value.substr(0, value.find(';'))) == plain->Size &&
                       ToHex(plain->Sha256) == Lower(value.substr(value.find(';') + 1)));
        if (const std::optional<uint64_t> size = DeclaredSize(value))
            FUZZ_CHECK(std::stoull(value.substr(0, value.find(';'))) == *size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TMemIniFile ini("");
    ini.SetText(bytes);
    TStrings sections;
    ini.ReadSections(sections);
    for (const std::string& section : sections)
        CheckSection(ini, section);

    if (const std::optional<uint64_t> serial = ReadSerial(ini)) {
        const std::string text = ini.ReadString("General", "Serial", "");
        FUZZ_CHECK(std::to_string(*serial) ==
                   text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)));
    }
    const TExpiry expiry = ReadExpires(ini);
    if (expiry.Time)
        FUZZ_CHECK(FormatUtcTime(*expiry.Time) == ini.ReadString("General", "Expires", ""));
    // The raw bytes as a time or a size directly, too.
    if (const std::optional<TUnixTime> time = ParseUtcTime(bytes))
        FUZZ_CHECK(FormatUtcTime(*time) == bytes);
    DeclaredSize(bytes);
    ParsePlainContent(bytes);
    return 0;
}

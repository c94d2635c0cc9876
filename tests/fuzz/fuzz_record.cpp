// The program's hash record as it reads it back from the user's state directory: any text under an intact
// check line (so the lines themselves are read, not just refused by the check). Whatever was read, the
// record then keeps what is put into it across a save and a reload, and a key it cannot hold is not kept.
#include "FuzzCheck.h"
#include "platform/Files.h"
#include "signing/HashRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace tavik;

namespace {

std::string RecordFile() {
    static const std::string name = "/tmp/fuzz_record." + std::to_string(getpid()) + ".hashes";
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    WriteWholeFileAtomically(RecordFile(), body + "end " + ToHex(Sha256(body)) + "\n");
    TSha256Digest digest{};
    digest[0] = static_cast<uint8_t>(size);
    const TFileStamp stamp{size, -static_cast<int64_t>(size), 7, 9};
    // A key taken from the input: its first line, which may be empty or anything else.
    const std::string key = body.substr(0, body.find('\n'));
    {
        THashRecord record(RecordFile());
        record.Put("probe", stamp, digest);
        record.Put(key, stamp, digest);
        record.Save();
    }
    THashRecord reloaded(RecordFile());
    FUZZ_CHECK(reloaded.Find("probe", stamp, false) == digest);
    FUZZ_CHECK(!reloaded.Find("probe", TFileStamp{size + 1, 0, 7, 9}, false));
    FUZZ_CHECK(!reloaded.Find("probe", stamp, true)); // nothing put since this load
    if (!key.empty())
        FUZZ_CHECK(reloaded.Find(key, stamp, false) == digest);
    std::remove(RecordFile().c_str());
    return 0;
}

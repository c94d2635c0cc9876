// What deltas read from a server: a chunk index, the manifest line naming it, a stored chunk; and the
// cutter over any bytes. The first byte picks which. An index that reads writes back to the same bytes
// and its chunks add up to its file; a chunk expands to exactly its size or is refused; every cut lies
// within the cutter's bounds.
#include "FuzzCheck.h"
#include "delta/ChunkIndex.h"
#include "delta/ChunkManifest.h"
#include "delta/ChunkStorage.h"
#include "delta/Cutter.h"
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace tavik;
using namespace tavik::delta;

namespace {

void Index(std::string_view bytes) {
    try {
        const TChunkIndex index = ParseChunkIndex(bytes);
        FUZZ_CHECK(FormatChunkIndex(index) == bytes);
        uint64_t total = 0;
        for (const TChunk& chunk : index.Chunks)
            total += chunk.Size;
        FUZZ_CHECK(total == index.FileSize);
    } catch (const Exception&) {
    }
}

void Ref(std::string_view text) {
    if (const std::optional<TChunkIndexRef> ref = ParseChunkIndexRef(text)) {
        const std::optional<TChunkIndexRef> again = ParseChunkIndexRef(FormatChunkIndexRef(*ref));
        FUZZ_CHECK(again && again->Size == ref->Size && again->Sha256 == ref->Sha256 &&
                   again->Location == ref->Location);
    }
}

void Stored(std::string_view bytes) {
    if (bytes.size() < 2)
        return;
    const uint32_t size = static_cast<uint8_t>(bytes[0]) * 256u + static_cast<uint8_t>(bytes[1]);
    try {
        FUZZ_CHECK(ExpandChunk(bytes.substr(2), size).size() == size);
    } catch (const Exception&) {
    }
}

void Cuts(std::string_view bytes) {
    const TCutterParams params = CutterParamsFor(1024);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t cut = NextCut(params, data + at, bytes.size() - at);
        FUZZ_CHECK(cut >= 1 && cut <= params.Max && at + cut <= bytes.size());
        FUZZ_CHECK(cut >= params.Min || at + cut == bytes.size());
        at += cut;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        Index(rest);
        break;
    case 1:
        Ref(rest);
        break;
    case 2:
        Stored(rest);
        break;
    default:
        Cuts(rest);
        break;
    }
    return 0;
}

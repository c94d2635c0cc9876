// Deltas, measured on files the bench makes:
//   bench_deltas patch OLD NEW AVERAGE...   for each average chunk size: NEW's index, its chunks, and
//                                           what a player holding OLD fetches (index + stored new chunks)
//   bench_deltas first FILE AVERAGE         a first install from chunks: distinct chunks stored, index
//   bench_deltas rebuild OLD NEW AVERAGE    NEW rebuilt from OLD and its missing chunks: seconds for the
//                                           plan and for the assembly (the chunks come from memory)
// One line per result, "name value ...", read by bench/deltas.sh.
#include "delta/ChunkAssembler.h"
#include "delta/ChunkIndexer.h"
#include "delta/ChunkPlan.h"
#include "delta/ChunkStorage.h"
#include "platform/KeptPart.h"
#include "signing/Sha256.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

using namespace tavik;
using namespace tavik::delta;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Indexes NEW afresh for each average, since other cutter parameters move the chunk borders. The
// callback compresses a chunk only to report its stored size; the compressed bytes are dropped.
int Patch(const std::string& oldPath, const std::string& newPath, const std::vector<uint32_t>& averages) {
    for (const uint32_t average : averages) {
        const TCutterParams params = CutterParamsFor(average);
        const TChunkIndex index =
            IndexFile(params, newPath, [](const TSha256Digest&, const uint8_t* data, std::size_t size) {
                return static_cast<uint32_t>(CompressChunk(data, size).size());
            });
        // The index travels too, so it is added to the chunks' bytes: 900,000 bytes of missing
        // chunks and an index of 20,000 print as travel 920,000.
        const std::size_t indexBytes = FormatChunkIndex(index).size();
        const TChunkPlan plan = PlanChunks(index, {oldPath});
        std::cout << "patch " << average << " chunks " << index.Chunks.size() << " index " << indexBytes
                  << " missing " << plan.Missing.size() << " travel " << plan.TravelBytes + indexBytes
                  << "\n";
    }
    return 0;
}

// Counts each distinct chunk once. The map is keyed by hash and emplace leaves an existing entry
// alone, so chunks stored as 100, 60 and the first one again make a total of 160, not 260.
int First(const std::string& path, uint32_t average) {
    std::map<TSha256Digest, uint32_t> stored;
    const TChunkIndex index =
        IndexFile(CutterParamsFor(average), path,
                  [&](const TSha256Digest& hash, const uint8_t* data, std::size_t size) {
                      const auto size_ = static_cast<uint32_t>(CompressChunk(data, size).size());
                      stored.emplace(hash, size_);
                      return size_;
                  });
    uint64_t total = 0;
    for (const auto& [hash, size] : stored)
        total += size;
    std::cout << "first chunks " << stored.size() << " stored " << total << " index "
              << FormatChunkIndex(index).size() << "\n";
    return 0;
}

int Rebuild(const std::string& oldPath, const std::string& newPath, uint32_t average) {
    const TCutterParams params = CutterParamsFor(average);
    // A chunk that occurs more than once keeps its first place, which serves as well because the
    // bytes are the same.
    std::map<TSha256Digest, std::pair<uint64_t, uint32_t>> where; // chunk -> its place in NEW
    uint64_t offset = 0;
    const TChunkIndex index =
        IndexFile(params, newPath, [&](const TSha256Digest& hash, const uint8_t*, std::size_t size) {
            where.emplace(hash, std::pair{offset, static_cast<uint32_t>(size)});
            // Advances for repeated chunks too, or all later places would be wrong. Chunks of 300,
            // 500 and the first again are recorded at 0 and 300, and the next new chunk at 1100.
            offset += size;
            // The plain size stands in for the stored size, which spares compressing all of NEW
            // here; this mode therefore prints no travel figure.
            return static_cast<uint32_t>(size);
        });
    // Hashed before the clock starts, so that reading NEW for its expected digest is not part of
    // the measured time.
    const TSha256Digest hash = Sha256OfFile(newPath);
    const std::string part = newPath + ".part";
    // A part left by an earlier run must not shorten the assembly; removing one that does not
    // exist is no error.
    std::filesystem::remove(part);
    const auto start = std::chrono::steady_clock::now();
    const TChunkPlan plan = PlanChunks(index, {oldPath});
    const double planned = Since(start);
    std::FILE* source = std::fopen(newPath.c_str(), "rb");
    const std::unique_ptr<TKeptPart> kept = TKeptPart::Open(part, newPath + ".built");
    if (!kept)
        throw std::runtime_error("cannot open " + part);
    // The callback plays the server: it reads a missing chunk from its recorded place in NEW and
    // compresses it, because the assembler expands whatever it is handed. This reading and
    // compressing falls within the measured total.
    AssembleChunks(index, plan, {oldPath}, *kept, hash, [&](const TChunk& chunk) {
        const auto [at, size] = where.at(chunk.Hash);
        std::string bytes(size, '\0');
        std::fseek(source, static_cast<long>(at), SEEK_SET);
        if (std::fread(bytes.data(), 1, size, source) != size)
            throw std::runtime_error("short read");
        return CompressChunk(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    });
    // Counted from the same start as the plan, so it includes it: plan 0.2 and total 1.5 mean 1.3
    // seconds for the assembly.
    const double total = Since(start);
    std::fclose(source);
    std::filesystem::remove(part);
    std::cout << "rebuild plan " << planned << " total " << total << " missing " << plan.Missing.size()
              << " local " << plan.LocalBytes << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // At least four arguments, because patch needs one average or more; the other two modes
        // take an exact count. An average that is not a number makes stoul throw and ends with
        // exit code 1, while a wrong mode or count falls through to the usage text and 2.
        if (args.size() >= 4 && args[0] == "patch") {
            std::vector<uint32_t> averages;
            for (std::size_t i = 3; i < args.size(); ++i)
                averages.push_back(static_cast<uint32_t>(std::stoul(args[i])));
            return Patch(args[1], args[2], averages);
        }
        if (args.size() == 4 && args[0] == "rebuild")
            return Rebuild(args[1], args[2], static_cast<uint32_t>(std::stoul(args[3])));
        if (args.size() == 3 && args[0] == "first")
            return First(args[1], static_cast<uint32_t>(std::stoul(args[2])));
    } catch (const std::exception& e) {
        std::cerr << "bench_deltas: " << e.what() << "\n";
        return 1;
    }
    std::cerr
        << "usage: bench_deltas patch OLD NEW AVERAGE... | first FILE AVERAGE | rebuild OLD NEW AVERAGE\n";
    return 2;
}

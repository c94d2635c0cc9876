// Micro benchmarks of the manifest's ini layer: reading a 100,000-line manifest and 100,000 lookups.
#include "ini/MemIniFile.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Together 5 * 20,000 = 100,000 entries. The item counts below are computed from these two, so
// they stay right if the sizes change.
constexpr int Groups = 5;
constexpr int EntriesPerGroup = 20000;

std::string GroupName(int group) {
    return "Pack" + std::to_string(group);
}

// Spreads entries over 100 directories and makes every fifth a .dll: Key(2, 105) is
// "dir5\g2_file105.dll", Key(2, 106) is "dir6\g2_file106.dat".
std::string Key(int group, int entry) {
    return "dir" + std::to_string(entry % 100) + "\\g" + std::to_string(group) + "_file" +
           std::to_string(entry) + (entry % 5 == 0 ? ".dll" : ".dat");
}

// A manifest as publishers write it: CR LF lines, 100,000 entries in five groups.
const std::string& Manifest() {
    // Built once, at the first call; the benchmarks call this before their timed loops, so
    // building the text is never measured.
    static const std::string text = [] {
        std::string s = "[General]\r\nBaseURL=http://127.0.0.1/tavik/files/\r\n\r\n[Groups]\r\n";
        for (int g = 0; g < Groups; ++g)
            s += GroupName(g) + "=1\r\n";
        for (int g = 0; g < Groups; ++g) {
            s += "\r\n[Group " + GroupName(g) + "]\r\n";
            for (int e = 0; e < EntriesPerGroup; ++e)
                s += Key(g, e) + "=1234;1.2.0." + std::to_string(e % 50) + ";" + Key(g, e) + "\r\n";
        }
        return s;
    }();
    return text;
}

void BM_SetText(benchmark::State& state) {
    const std::string& text = Manifest();
    for (auto _ : state) {
        // A new object for each pass, so every SetText starts from an empty file; making and
        // destroying it is timed as well.
        tavik::TMemIniFile ini("");
        ini.SetText(text);
        benchmark::DoNotOptimize(ini);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * Groups * EntriesPerGroup);
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond);

void BM_ReadString(benchmark::State& state) {
    tavik::TMemIniFile ini("");
    ini.SetText(Manifest());
    std::vector<std::pair<std::string, std::string>> lookups;
    // Entries run in the outer loop, so consecutive lookups go to different sections: entry 0 of
    // all five groups, then entry 1. The names are built here to keep string building out of the
    // timing.
    for (int e = 0; e < EntriesPerGroup; ++e)
        for (int g = 0; g < Groups; ++g)
            lookups.emplace_back("Group " + GroupName(g), Key(g, e));
    for (auto _ : state) {
        std::size_t found = 0;
        // Summing the lengths gives every lookup a use, so none can be optimized away.
        for (const auto& [section, key] : lookups)
            found += ini.ReadString(section, key, "").size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
}
BENCHMARK(BM_ReadString)->Unit(benchmark::kMillisecond);

void BM_ReadSection(benchmark::State& state) {
    tavik::TMemIniFile ini("");
    ini.SetText(Manifest());
    for (auto _ : state) {
        tavik::TStrings keys;
        ini.ReadSection("Group " + GroupName(2), keys);
        benchmark::DoNotOptimize(keys);
    }
    // One pass lists a single group, so it counts 20,000 items, not 100,000.
    state.SetItemsProcessed(state.iterations() * EntriesPerGroup);
}
BENCHMARK(BM_ReadSection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

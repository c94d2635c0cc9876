// The long run of interim answers (scripts/stress-interim.sh): http_interim_stress [RUNS [SEED]] serves RUNS
// answers (default 20000) with 1xx answers before the real one, in random pieces, to one HTTP client, and
// checks every outcome. Exit code 0 when all were right, 1 otherwise; a crash shows as the process's own.
#include "common/InterimAnswers.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const uint64_t runs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::random_device{}();
    std::mt19937_64 random(seed);
    const auto start = std::chrono::steady_clock::now();
    tavik::test::TInterimRun total;
    // In rounds, so a long run shows that it moves.
    for (uint64_t done = 0; done < runs;) {
        const uint64_t round = std::min<uint64_t>(runs - done, 1000);
        const tavik::test::TInterimRun run = tavik::test::RunInterimAnswers(round, random);
        total.Runs += run.Runs;
        if (run.Failures > 0 && total.Failures == 0)
            total.FirstFailure = run.FirstFailure;
        total.Failures += run.Failures;
        for (const auto& [name, count] : run.FailuresByCase)
            total.FailuresByCase[name] += count;
        done += round;
        std::cerr << "\r" << done << " of " << runs << " runs, " << total.Failures << " wrong" << std::flush;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cerr << "\n";
    std::cout << total.Runs << " runs of " << tavik::test::InterimCases().size()
              << " interim-answer cases, seed " << seed << ", " << seconds << " s: " << total.Failures
              << " wrong\n";
    if (total.Failures > 0)
        std::cout << "first: " << total.FirstFailure << "\n";
    for (const auto& [name, count] : total.FailuresByCase)
        std::cout << "  " << name << ": " << count << " wrong\n";
    return total.Failures == 0 ? 0 : 1;
}

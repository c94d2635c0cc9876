// Answers with interim (1xx) answers before the real one, served over loopback in random pieces to the
// program's HTTP client, each checked against what the client must report. Shared by the quick test and
// the long stress run (tests/stress).
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tavik::test {

struct TInterimCase {
    const char* Name;
    std::string Answer;  // the whole answer as the server sends it; the connection closes after it
    std::string Outcome; // "body <text>" for a body received, else the message of the error raised
    // Bytes follow the answer, and may arrive once the client has taken the connection for the next
    // request, where they would be read as its answer: the next run starts on a client of its own.
    bool BytesAfter = false;
};

const std::vector<TInterimCase>& InterimCases();

struct TInterimRun {
    uint64_t Runs = 0;
    uint64_t Failures = 0;
    std::string FirstFailure; // case, pieces and what the client did
    std::map<std::string, uint64_t> FailuresByCase;
};

// Serves runs answers (the cases in turn) to one client, which keeps its connection where the answer
// allows, each cut at 0 to 4 random places and sent with random gaps of 0 or 1 ms; a fresh server every
// 200 runs keeps the server's threads few.
TInterimRun RunInterimAnswers(uint64_t runs, std::mt19937_64& random);

} // namespace tavik::test

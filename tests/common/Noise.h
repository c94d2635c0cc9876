#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik::test {

// Bytes that look random yet are the same on every system (xorshift64*): chunk boundaries depend on them.
inline std::string Noise(std::size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    uint64_t state = seed * 0x9e3779b97f4a7c15u + 1;
    for (char& c : bytes) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        c = static_cast<char>((state * 0x2545f4914f6cdd1du) >> 56);
    }
    return bytes;
}

} // namespace tavik::test

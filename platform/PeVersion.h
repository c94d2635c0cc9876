// The file version in a Windows image's version resource, picked the way the Windows version API picks
// it (GetFileVersionInfoA, then VerQueryValueA of "\"): the resource with id 1 of type RT_VERSION, its
// language chosen in the system's order, and no more of the block examined than the API examines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

// The bytes of an image: a file, or memory in tests.
class TImageBytes {
public:
    virtual ~TImageBytes() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly length bytes at offset; false when they are not all there.
    virtual bool Read(uint64_t offset, void* buffer, std::size_t length) const = 0;
};

constexpr uint16_t UsEnglish = 0x0409;

// "a.b.c.d" from the file version, or "" when the API would find none. Languages are tried in this
// order: neutral, the user's language, its primary language with the neutral sublanguage, US English,
// then the first one present. Every read is checked against the image's size and the resource's own.
std::string ImageFileVersion(const TImageBytes& image, uint16_t userLanguage = UsEnglish);

} // namespace tavik

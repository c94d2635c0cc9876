// The generated table of images and the version API's recorded answer for each (fixtures/).
#pragma once

#include "platform/PeVersion.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace tavik::test {

// Image name -> the API's answer; "-" where the API reads past what the image holds.
inline std::map<std::string, std::string> PeTableAnswers() {
    std::ifstream in(TAVIK_PE_TABLE_ANSWERS);
    if (!in)
        throw std::runtime_error("missing " TAVIK_PE_TABLE_ANSWERS);
    std::map<std::string, std::string> answers;
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (!line.empty() && line[0] != '#' && tab != std::string::npos)
            answers[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return answers;
}

inline std::string PeTablePath(const std::string& name) {
    return std::string(TAVIK_PE_TABLE_DIR "/") + name;
}

// A whole file in memory, for the portable reader.
class TMemoryImage : public TImageBytes {
public:
    explicit TMemoryImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("missing image " + path);
        FBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uint64_t Size() const override { return FBytes.size(); }
    bool Read(uint64_t offset, void* buffer, std::size_t length) const override {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return false;
        if (length != 0) // an empty directory may hand over no buffer at all
            std::memcpy(buffer, FBytes.data() + offset, length);
        return true;
    }

private:
    std::string FBytes;
};

} // namespace tavik::test

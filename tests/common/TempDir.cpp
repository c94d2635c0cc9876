/*
 * Makes a randomly named directory for one test, reads and writes whole files by names relative to
 * it, and takes it all away again in the destructor. FPath is set once, in the constructor, and
 * keeps its trailing separator, so every other method builds a path by plain concatenation.
 */
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tavik::test {

TTempDir::TTempDir() {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("tavik-test-" + std::to_string(random() % 100000000));
        std::error_code ec;
        // With an error code, create_directory returns false both on failure and when the name
        // already exists, so a directory is adopted only if this call made it; otherwise another
        // number is tried.
        if (fs::create_directory(candidate, ec))
            FPath = candidate.string() + static_cast<char>(fs::path::preferred_separator);
    }
    if (FPath.empty())
        throw std::runtime_error("cannot create a temporary directory");
}

TTempDir::~TTempDir() {
    namespace fs = std::filesystem;
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    // A test may have taken write permission away; give it back so that everything can go.
    for (auto it = fs::recursive_directory_iterator(FPath, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator above visits only what lies below FPath, so the directory itself needs its own
    // call.
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
}

std::string TTempDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + File(name));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void TTempDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Small writes may still sit in the stream's buffer; flushing here makes a failed write show
    // before the destructor would swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + File(name));
}

void TTempDir::Put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    Write(name, bytes);
}

} // namespace tavik::test

// A fresh directory under the system's temporary directory, removed with everything in it at destruction.
#pragma once

#include <string>

namespace tavik::test {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    // The directory with a trailing separator ("/", or "\\" on Windows).
    const std::string& Path() const { return FPath; }
    // Path() followed by name.
    std::string File(const std::string& name) const { return FPath + name; }
    // Whole-file helpers for names inside the directory; Read throws std::runtime_error for a missing file.
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    // Write, after making the folders name lies in.
    void Put(const std::string& name, const std::string& bytes) const;

private:
    std::string FPath;
};

} // namespace tavik::test

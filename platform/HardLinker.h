// Hard links made one after another, as make --out links a release tree into its upload folder. Where the
// system allows, each folder is opened once and links are made relative to it, so a folder's path is not
// walked again for every file in it.
#pragma once

#include <memory>
#include <string>

namespace tavik {

class THardLinker {
public:
    THardLinker();
    ~THardLinker();
    THardLinker(const THardLinker&) = delete;
    THardLinker& operator=(const THardLinker&) = delete;

    // Makes target (a native path, its folder existing) a hard link to the file source, or to the file a
    // symbolic link source names (never a link to the link); false when the file system does not allow
    // it (the caller then copies).
    bool Link(const std::string& source, const std::string& target);

    struct TNative; // defined by each OS folder
private:
    std::unique_ptr<TNative> FNative;
};

} // namespace tavik

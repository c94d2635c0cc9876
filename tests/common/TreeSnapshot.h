// What a directory tree holds, to prove that nothing in it was created, changed or deleted.
#pragma once

#include <map>
#include <string>

namespace tavik::test {

// Every entry below root (relative path with "/" between parts) with its kind, and for a file its bytes
// and modification time, for a symbolic link its target; links are not followed. A relative path equal
// to skip, and everything below it, is left out.
std::map<std::string, std::string> SnapshotTree(const std::string& root, const std::string& skip = "");

// The entries of a snapshot whose name holds ".part-": received bodies left behind.
std::map<std::string, std::string> PartialFiles(const std::map<std::string, std::string>& snapshot);

} // namespace tavik::test

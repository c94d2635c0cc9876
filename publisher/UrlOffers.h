// One URL, one content: a server holds one file at a URL, so entries of any groups that share a URL must
// offer it with the same size and hash, or the players of all but one of them fail every update.
#pragma once

#include "ini/IniFile.h"
#include "signing/Sha256.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavik::publish {

class TUrlOffers {
public:
    // Records key of group, offered at url with size and digest (std::nullopt: no hash given). Returns
    // why that cannot be when url was offered before with another size or hash, naming both; else empty.
    std::string Add(const std::string& group, const std::string& key, const std::string& url, uint64_t size,
                    const std::optional<TSha256Digest>& digest);

private:
    struct TOffered {
        std::string Group, Key;
        uint64_t Size = 0;
        std::optional<TSha256Digest> Digest;
    };
    std::map<std::string, TOffered> FByUrl;
};

// Each URL that the manifest's groups offer with two sizes or hashes.
std::vector<std::string> UrlConflictProblems(TCustomIniFile& manifest);

} // namespace tavik::publish

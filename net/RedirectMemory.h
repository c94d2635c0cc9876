// Permanent redirects (301, 308) remembered for the run, so that the later files of a folder go straight
// to where its first file was sent: a CDN in front of an origin then costs one round trip to the origin
// per folder, not one per file. Only where the bytes come from changes: the signed manifest's sizes and
// hashes still decide what is installed.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tavik {

class TRedirectMemory {
public:
    // A permanent redirect of from to to. When to ends in the same file name as from, and neither has a
    // query, every URL in from's folder (and below it) goes to the same place in to's folder from now on;
    // in the folder above it, when both folders are the same content folder (named by a SHA-256).
    void Learn(const std::string& from, const std::string& to);
    // Where url goes straight to, by the longest folder learned; "" when none holds it.
    std::string Target(const std::string& url) const;
    // Gives up the folder that sent url on (its target failed): the next URL asks the origin again.
    void Forget(const std::string& url);

    // At most this many folders are remembered; later ones are not.
    static constexpr std::size_t Capacity = 256;

private:
    struct TRule {
        std::string From, To; // folders, each ending in "/"
    };
    const TRule* Find(const std::string& url) const;

    mutable std::mutex FLock;
    std::vector<TRule> FRules;
};

// The run's memory, shared by every transfer.
TRedirectMemory& RunRedirects();

} // namespace tavik

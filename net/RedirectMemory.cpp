/*
 * Turns single redirects into folder rules and applies them to later URLs by swapping the folder
 * prefix. Learn adds or updates a rule, Target applies the longest one that matches, and Forget
 * removes that same one. The rules are shared between threads, so each of the three holds FLock
 * while it touches them.
 */
#include "net/RedirectMemory.h"

#include <algorithm>

namespace tavik {
namespace {

// The folder part of a URL with a path and no query: up to and including its last "/"; "" otherwise.
std::string FolderOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || url.find_first_of("?#") != std::string::npos)
        return {};
    const std::size_t pathStart = url.find('/', scheme + 3);
    const std::size_t last = url.rfind('/');
    // A URL without a path, or one ending in "/", names no file and so has no folder here.
    if (pathStart == std::string::npos || last < pathStart || last + 1 == url.size())
        return {};
    return url.substr(0, last + 1);
}

// True for a folder ".../<64 hex digits>/": an upload folder keeps each file in a folder named by its
// SHA-256, so the folder that holds such folders is the one a redirect speaks for.
bool IsContentFolder(const std::string& folder) {
    // The search starts before the closing "/", so start is where the folder's own name begins.
    const std::size_t start = folder.rfind('/', folder.size() - 2) + 1;
    return folder.size() - 1 - start == 64 &&
           folder.find_first_not_of("0123456789abcdef", start) == folder.size() - 1;
}

} // namespace

void TRedirectMemory::Learn(const std::string& from, const std::string& to) {
    std::string fromFolder = FolderOf(from), toFolder = FolderOf(to);
    if (fromFolder.empty() || toFolder.empty() ||
        from.compare(fromFolder.size(), std::string::npos, to, toFolder.size()) != 0)
        return;
    if (IsContentFolder(fromFolder) && IsContentFolder(toFolder)) {
        const std::string fromParent = FolderOf(fromFolder.substr(0, fromFolder.size() - 1));
        const std::string toParent = FolderOf(toFolder.substr(0, toFolder.size() - 1));
        if (!fromParent.empty() && !toParent.empty() &&
            fromFolder.compare(fromParent.size(), std::string::npos, toFolder, toParent.size()) == 0) {
            fromFolder = fromParent;
            toFolder = toParent;
        }
    }
    const std::lock_guard lock(FLock);
    const auto same = std::find_if(FRules.begin(), FRules.end(),
                                   [&](const TRule& rule) { return rule.From == fromFolder; });
    // One rule per From: a newer target replaces the old one, even when the memory is full.
    if (same != FRules.end())
        same->To = toFolder;
    else if (FRules.size() < Capacity)
        FRules.push_back({fromFolder, toFolder});
}

// Call with FLock held, and use the result only while it is: a push_back or erase may move the
// rules.
const TRedirectMemory::TRule* TRedirectMemory::Find(const std::string& url) const {
    const TRule* found = nullptr;
    for (const TRule& rule : FRules)
        if (url.starts_with(rule.From) && (!found || rule.From.size() > found->From.size()))
            found = &rule;
    return found;
}

std::string TRedirectMemory::Target(const std::string& url) const {
    if (url.find_first_of("?#") != std::string::npos)
        return {};
    const std::lock_guard lock(FLock);
    const TRule* rule = Find(url);
    return rule ? rule->To + url.substr(rule->From.size()) : std::string();
}

void TRedirectMemory::Forget(const std::string& url) {
    const std::lock_guard lock(FLock);
    // Takes the URL as first asked for, not its target. A rule for a folder further up stays and
    // may match next.
    if (const TRule* rule = Find(url))
        FRules.erase(FRules.begin() + (rule - FRules.data()));
}

TRedirectMemory& RunRedirects() {
    static TRedirectMemory memory;
    return memory;
}

} // namespace tavik

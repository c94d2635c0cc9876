/*
 * Keeps one process-wide list of public keys: registration parses each text and appends the
 * result, and BuiltInManifestKeys hands the list out by reference.
 */
#include "signing/BuiltInKeys.h"

#include <cstdio>
#include <cstdlib>

namespace tavik {
namespace {

// A function-local list, so registration from another source's start-up finds it constructed.
std::vector<TPublicKey>& Keys() {
    static std::vector<TPublicKey> keys;
    return keys;
}

} // namespace

// The reference is to the live list, so a later registration or replacement shows through it and
// may invalidate iterators.
const std::vector<TPublicKey>& BuiltInManifestKeys() {
    return Keys();
}

bool RegisterBuiltInManifestKeys(std::initializer_list<const char*> keyTexts) {
    for (const char* text : keyTexts) {
        const std::optional<TPublicKey> key = ParsePublicKeyText(text);
        if (!key) {
            std::fprintf(stderr, "Built-in manifest key is not a public key: %s\n", text);
            std::abort();
        }
        Keys().push_back(*key);
    }
    return true;
}

void SetBuiltInManifestKeysForTesting(std::vector<TPublicKey> keys) {
    Keys() = std::move(keys);
}

} // namespace tavik

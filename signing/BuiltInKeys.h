// The public keys a program trusts to sign its manifest. They are compiled into the program (CMake cache
// variable TAVIKPATCH_MANIFEST_PUBLIC_KEYS, see signing/CMakeLists.txt); with none, manifests and downloads
// are used exactly as a client built without this feature uses them.
#pragma once

#include "signing/Ed25519.h"

#include <initializer_list>
#include <vector>

namespace tavik {

const std::vector<TPublicKey>& BuiltInManifestKeys();

// Adds keys given as "ed25519:<base64>" texts; called by the generated source at start-up. A text that is
// no key stops the program there: a build must not run with fewer keys than it was given.
bool RegisterBuiltInManifestKeys(std::initializer_list<const char*> keyTexts);

// Test seam: replaces the keys.
void SetBuiltInManifestKeysForTesting(std::vector<TPublicKey> keys);

} // namespace tavik

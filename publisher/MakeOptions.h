// make's options checked before anything is read or written.
#pragma once

#include "publisher/MakeManifest.h"

namespace tavik::publish {

// Throws Exception naming the option when the options cannot make a manifest the client reads as meant.
void CheckMakeOptions(const TMakeOptions& options);

} // namespace tavik::publish

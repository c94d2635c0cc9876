// The application object's terminate request.
#pragma once

#include <functional>

namespace tavik {

// Asks the application to end: a quit request queued behind what is already waiting, so deferred
// releases run first.
void Terminate();

// Test seam: while set, Terminate() calls this instead of queueing the quit request.
void SetTerminateHandlerForTesting(std::function<void()> handler);

} // namespace tavik

// The application object: starts the toolkit, runs the message loop, ends on a terminate request.
#pragma once

#include <functional>

namespace tavik {

class TApplication {
public:
    // Starts the toolkit (the program's command line is never handed to it: the program has no options).
    TApplication();
    // Destroys the forms still alive, so they store their settings too.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Runs the message loop until the terminate request is reached; deferred releases queued before the
    // request run first.
    void Run();
    // Handles what is waiting, then returns.
    static void ProcessMessages();
};

// Asks the application to end: a quit request queued behind what is already waiting.
void Terminate();

// Test seam: while set, Terminate() calls this instead of queueing the quit request.
void SetTerminateHandlerForTesting(std::function<void()> handler);

} // namespace tavik

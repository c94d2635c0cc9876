// The application object: starts the toolkit, runs the message loop, ends on a terminate request.
#pragma once

#include <functional>
#include <string>

namespace tavik {

enum class TDisplay {
    Screen, // forms are shown on the user's display
    None    // no form is ever shown (the launcher mode): no display is needed
};

class TApplication {
public:
    // Starts the toolkit (the program's command line is never handed to it: the program has no options).
    explicit TApplication(TDisplay display = TDisplay::Screen);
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

// Called with the toolkit's own words when it cannot start (no display to open); the handler ends the
// program and does not return. Unset, the toolkit ends the program its own way.
void SetStartFailureHandler(std::function<void(const std::string& message)> handler);
const std::function<void(const std::string& message)>& StartFailureHandler();
// Whether the toolkit has started (a message box can be tried).
bool ToolkitStarted();
// Whether a message box shown now could be seen and answered: false on a platform that draws nowhere
// (offscreen), where no display can be opened, or on a window station no one sees. Starts nothing.
bool BoxesCanBeAnswered();

// Asks the application to end: a quit request queued behind what is already waiting.
void Terminate();

// Test seam: while set, Terminate() calls this instead of queueing the quit request.
void SetTerminateHandlerForTesting(std::function<void()> handler);

} // namespace tavik

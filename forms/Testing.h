// What tests need from a backend to drive forms as a user would; each backend defines all of it.
#pragma once

#include <string>

namespace tavik {

class TButton;
class TControl;
class TForm;

namespace testing {

// Starts the toolkit's application once for the test process.
void EnsureApplication();
// A key pressed while target has the focus, delivered the way the toolkit delivers keys.
void SendKey(TControl& target, int key);
// A click on the button as the user makes it (through the form's exception boundary).
void Click(TButton& button);
// Runs the message loop for about this long.
void Wait(int milliseconds);
// Saves what the form shows as a PNG; false when it could not.
bool SaveImage(TForm& form, const std::string& path);

} // namespace testing
} // namespace tavik

#pragma once

// The box where the program draws none of its own (a Wayland desktop): the desktop's own dialog
// tool, a program of its own that the user may or may not have installed.

#include <string>

namespace platform {

// Shows Message under Title with zenity, else kdialog, the first found on PATH, and waits for
// it to be answered and to end. The tool says nothing on the program's standard output or error,
// and dies with the program. False, at once, where neither is installed or neither could run.
bool ShowToolMessageBox(const std::string& Title, const std::string& Message);

} // namespace platform

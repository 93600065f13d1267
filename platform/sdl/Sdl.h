#pragma once

// SDL's message box, on X11 or Wayland alike: the only code that includes SDL's headers.

#include <string>

namespace platform {

void ShowSdlMessageBox(const std::string& Title, const std::string& Message);

} // namespace platform

#pragma once

// The words the program says about its display, the same whichever window system it is on.

#include <string>
#include <string_view>

namespace platform {

// A name as the program's one line shows it: a control character (a newline in DISPLAY, say) as
// \n, \t or \xHH, so that nothing quoted can split the line or hide part of it.
std::string Printable(std::string_view Name);

// "cannot open display: Display (Why)", or "cannot open display: Why" where no display is named;
// Display shown Printable.
std::string CannotOpen(std::string_view Display, std::string_view Why);
// "cannot show the window: Why": the display is open, but nothing could be shown on it.
std::string CannotShow(std::string_view Why);
// "cannot create the window", and Why where the system says it.
std::string CannotCreate(std::string_view Why = {});
// "lost the connection to the display Display", Display shown Printable
std::string Lost(std::string_view Display);
// "not enough memory for a window of Width x Height"
std::string NotEnoughMemory(int Width, int Height);
// "the message loop failed: Why"
std::string LoopFailed(std::string_view Why);

} // namespace platform

#pragma once

// The Win32 edge: the program's window on a Windows desktop, over Win32 and GDI themselves, and
// Win32's message box. With the rest of platform/win32 (Windows' wake-ups, stop signals, line to
// standard error, resources), the only code that includes <windows.h>.
//
// Supports: the layout's place and client size on the monitor it names, kept within its work
// area; per-monitor density, scaled by whole numbers (2 from 192 dpi up), also when the window
// moves to a monitor of another density; resizing, minimising, presenting while the user drags
// the window; the icon from the program's own resources. Does not support: a console's Ctrl+C
// for a program started without one (a windowed program has none of its own).

#include "platform/window/Edge.h"

#include <string>

namespace platform {

// Registers the window's class; throws Exception when Windows will not.
std::unique_ptr<TEdge> OpenWin32();

void ShowWin32MessageBox(const std::string& Title, const std::string& Message);

} // namespace platform

#pragma once

// The web edge: the page in a browser, its canvas drawn by the browser's own thread. The only
// code that includes Emscripten's headers, with the page's OS services beside it.
//
// The program runs in workers (Emscripten's pthreads): main and its message loop in one, each
// ball in its own. The browser's thread makes the window in the page, says what the user does
// to it (close, resize, a tab hidden or shown, a change of devicePixelRatio) and, at its
// refresh (requestAnimationFrame), puts the rectangles the loop presented into the canvas.
// Supports: a devicePixelRatio of any size, shown in whole blocks of its whole part; a window
// resized by its handle. Does not support: moving the window, a page without cross-origin
// isolation (the page says so before the program starts).

#include "platform/window/Edge.h"

namespace platform {

std::unique_ptr<TEdge> OpenWeb();

// A dialog in the page with Message and an OK button; returns once it is answered.
void ShowWebMessageBox(const std::string& Title, const std::string& Message);

} // namespace platform

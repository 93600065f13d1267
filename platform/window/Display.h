#pragma once

// What the application object asks of a window system: one window that shows the main form
// and the message loop that drives it. Each window system the program
// runs on has an edge of its own that does this (platform/x11, platform/sdl, platform/win32);
// OpenDisplay picks the one the desktop offers.

#include <memory>
#include <string>
#include <vector>

namespace platform {

class TForm;
class TStopSignals;
struct TImage;

class TDisplay {
public:
    TDisplay() = default;
    TDisplay(const TDisplay&) = delete;
    TDisplay& operator=(const TDisplay&) = delete;
    virtual ~TDisplay() = default;

    // Makes the window that shows Form at the form's place and client size, not yet mapped;
    // Icons are the window's icon at the sizes it is offered in, smallest first. A program
    // has one window: its main form's. Throws Exception.
    virtual void AddWindow(TForm& Form, const std::vector<TImage>& Icons) = 0;

    // Maps the window, then runs the message loop until the window is closed, another program
    // destroys it, or a stop signal comes. Throws Exception when the display fails.
    virtual void Run(TStopSignals& Signals) = 0;
};

// Opens the display: on Linux the one the environment names, X11 (DISPLAY) before Wayland
// (WAYLAND_DISPLAY), as SDL_VIDEODRIVER allows; on Windows its desktop. Throws Exception, in
// words for the user, when there is none a person could see the window on.
std::unique_ptr<TDisplay> OpenDisplay();

// A box with Message and an OK button, over whatever window the desktop shows; returns once it
// is answered, or at once where no box can be shown.
void ShowMessageBox(const std::string& Title, const std::string& Message);

} // namespace platform

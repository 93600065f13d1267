#pragma once

// The SDL window that shows a form on a Wayland compositor: it presents the form's paint box
// through SDL's window surface and turns SDL's window events into calls on the form. Used by
// the SDL display only.

#include "platform/draw/Surface.h"
#include "platform/window/Frames.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Rect;
struct SDL_Surface;
struct SDL_Window;
struct SDL_WindowEvent;

namespace platform {

class TForm;
class TPaintBox;
struct TImage;

class TWindow {
public:
    // Makes the window at the form's place and size, not yet shown; throws Exception. The
    // compositor applies its output's scale: allowed high DPI, SDL hands the window a buffer
    // of the output's pixels, each of the paint box's drawn as a block (nearest), where the
    // compositor would stretch and blur it.
    TWindow(TForm& Form, const std::vector<TImage>& Icons);
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    ~TWindow();

    std::uint32_t Id() const;
    SDL_Window* Handle() const { return m_window.get(); }

    // Maps the window; its first frame follows at once.
    void Show();
    void HandleEvent(const SDL_WindowEvent& Event);

    int WakeDescriptor() const { return m_frames.WakeDescriptor(); }
    // The wake-up descriptor was readable.
    void OnWake() { m_frames.OnWake(); }
    int MillisecondsToFrame(TFrames::TClock::time_point Now) const {
        return m_frames.MillisecondsToFrame(Now);
    }
    void PresentIfDue(TFrames::TClock::time_point Now);

private:
    struct TWindowDeleter {
        void operator()(SDL_Window* Window) const;
    };
    struct TSurfaceDeleter {
        void operator()(SDL_Surface* Surface) const;
    };

    void Present(bool Whole);
    // Copies what is to be shown into Target under the drawing lock; returns how many of Rects
    // it filled, in the window's pixels.
    int CopyToWindow(SDL_Surface* Target, bool Whole,
                     std::array<SDL_Rect, TDamage::kCapacity>& Rects);

    TForm& m_form;
    TPaintBox& m_paintBox;
    std::unique_ptr<SDL_Window, TWindowDeleter> m_window;
    // The paint box's pixels seen as an SDL surface; remade when they move.
    std::unique_ptr<SDL_Surface, TSurfaceDeleter> m_source;
    TFrames m_frames;
};

} // namespace platform

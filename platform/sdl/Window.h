#pragma once

// The SDL window that shows a form: it presents the form's paint box through SDL's window
// surface and turns SDL's window events into calls on the form. Used by the application only.

#include "platform/Surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Rect;
struct _XDisplay;
using Display = _XDisplay;
struct SDL_Surface;
struct SDL_Window;
struct SDL_WindowEvent;

namespace platform {

class TForm;
class TPaintBox;
struct TImage;

class TWindow {
public:
    // Makes the window at the form's place and size, not yet shown; throws Exception on
    // failure.
    // Icons: the window's icon at the sizes it is offered in, smallest first. Scale: how many
    // screen pixels a side each of the form's pixels is shown as; the window opens at Scale
    // times the form's place and size, and the paint box keeps its own size.
    TWindow(TForm& Form, const std::vector<TImage>& Icons, int Scale);
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    ~TWindow();

    std::uint32_t Id() const;
    SDL_Window* Handle() const { return m_window.get(); }
    // The X window's id; 0 on other displays.
    unsigned long Native() const { return m_native; }
    // Another program has destroyed the X window.
    void Destroyed() { m_destroyed = true; }

    // Maps the window. The message loop shows each form as it starts, after the form's create
    // event, so that a form is never seen before it has drawn.
    void Show();

    void HandleEvent(const SDL_WindowEvent& Event);
    // X11's VisibilityNotify: a window wholly covered by others is presented as a hidden one.
    void HandleVisibility(bool FullyObscured);

    // What changed is shown once a refresh of the display at most: the balls step a hundred
    // times a second each, a screen shows sixty frames. The first drawing after a quiet spell
    // makes this descriptor readable, and the loop wakes for it; then, while drawing goes on,
    // the loop presents once a frame period without being woken, until a frame finds nothing
    // new. Nothing is presented while the window is hidden.
    int WakeDescriptor() const { return m_wake.get(); }
    // The descriptor was readable.
    void Woken();
    // Milliseconds until a present is due; -1 when none is.
    int MillisecondsToPresent(std::uint64_t Now) const;
    void PresentIfDue(std::uint64_t Now);

private:
    struct TWindowDeleter {
        void operator()(SDL_Window* Window) const;
    };
    struct TSurfaceDeleter {
        void operator()(SDL_Surface* Surface) const;
    };

    struct TDescriptor {
        explicit TDescriptor(int Fd) : Fd(Fd) {}
        TDescriptor(const TDescriptor&) = delete;
        TDescriptor& operator=(const TDescriptor&) = delete;
        ~TDescriptor();
        int get() const { return Fd; }
        int Fd;
    };

    void Present(bool Whole);
    // Shown again (or for the first time): all of it at once, then frames as drawing asks.
    void Shown();
    void Hidden();
    // Takes what changed (all of it when Whole), clipped to Width x Height, into Rects; returns
    // how many it filled. The drawing lock is held.
    static int TakeDamage(TSurface& Surface, bool Whole, int Width, int Height,
                          std::array<SDL_Rect, TDamage::kCapacity>& Rects);
    // Copies what is to be shown into Target under the drawing lock, for a paint box that
    // keeps its own pixels, each pixel as a block of m_scale x m_scale; returns how many of
    // Rects it filled, in the window's pixels.
    int CopyToWindow(SDL_Surface* Target, bool Whole,
                     std::array<SDL_Rect, TDamage::kCapacity>& Rects);

    TForm& m_form;
    TPaintBox& m_paintBox;
    std::unique_ptr<SDL_Window, TWindowDeleter> m_window;
    Display* m_x11 = nullptr;
    unsigned long m_native = 0;
    bool m_destroyed = false;
    int m_scale = 1;
    // A paint box keeping its own pixels, seen as an SDL surface; remade when they move.
    std::unique_ptr<SDL_Surface, TSurfaceDeleter> m_source;
    std::uint64_t m_framePeriod = 16; // milliseconds, from the display's refresh rate
    std::uint64_t m_nextPresent = 0;
    bool m_presentWanted = false; // a frame is due at m_nextPresent
    bool m_obscured = false;
    // The loop comes by once a frame anyway, so drawing need not wake it; also while hidden,
    // when nothing is presented. Read and written under the drawing lock.
    bool m_framesRunning = true;
    TDescriptor m_wake;
};

} // namespace platform

#pragma once

// The SDL window that shows the main form on a Wayland compositor, presented through SDL's
// window surface. Used by the SDL connection only.

#include "platform/window/Edge.h"

#include <memory>

struct SDL_Window;
struct wl_display;

namespace platform {

class TSdlWindow : public TEdgeWindow {
public:
    // Makes the window at the form's place and size, not yet shown; throws Exception.
    TSdlWindow(TForm& Form, const std::vector<TImage>& Icons);
    ~TSdlWindow() override;

    // SDL's connection to the compositor.
    wl_display* Compositor() const { return m_compositor; }

    TWindowSize Size() const override { return m_made; }
    std::chrono::milliseconds FramePeriod() const override;
    void Show() override;
    void Dispatch(const TSink& Sink) override;
    TFrameBuffer* Buffer(int Width, int Height) override;
    void Put(std::span<const TRect> Rects) override;
    bool Flush() override;

private:
    struct TWindowDeleter {
        void operator()(SDL_Window* Window) const;
    };

    std::unique_ptr<SDL_Window, TWindowDeleter> m_window;
    wl_display* m_compositor = nullptr;
    TWindowSize m_made;
    bool m_showing = false; // shown, and not yet said so
    TFrameBuffer m_buffer;
};

} // namespace platform

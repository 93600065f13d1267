#pragma once

// A form's drawing surface and what its layout names it by.

#include "Canvas.h"
#include "Color.h"
#include "platform/draw/Surface.h"

#include <atomic>
#include <string>
#include <utility>

namespace platform {

// Something with a name in a form's layout.
class TComponent {
public:
    explicit TComponent(std::string Name) : m_name(std::move(Name)) {}
    virtual ~TComponent() = default;

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// A drawing surface that fills its form's client area. Its size may be read from any thread;
// its pixels only by a holder of its canvas, which is their drawing lock.
class TPaintBox : public TComponent {
public:
    TPaintBox(std::string Name, int Width, int Height, TColor Color);

    int Width() const { return m_width.load(std::memory_order_relaxed); }
    int Height() const { return m_height.load(std::memory_order_relaxed); }
    TColor Color() const { return m_color; }

    // Follows the client area: keeps what is drawn where old and new sizes overlap and fills
    // new area with the paint box's colour. Takes the drawing lock.
    void SetSize(int Width, int Height);

    // The pixels, for whoever presents them; the drawing lock must be held.
    TSurface& Surface() { return m_surface; }

private:
    TSurface m_surface;
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    const TColor m_color;

public:
    // Declared after the surface it draws on.
    TCanvas Canvas;
};

} // namespace platform

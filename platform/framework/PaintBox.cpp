#include "PaintBox.h"

#include <mutex>

namespace platform {

TPaintBox::TPaintBox(std::string Name, int Width, int Height, TColor Color)
    : TComponent(std::move(Name)), m_surface(Width, Height, Color), m_width(Width),
      m_height(Height), m_color(Color), Canvas(m_surface) {
}

void TPaintBox::SetSize(int Width, int Height) {
    if (Width == this->Width() && Height == this->Height())
        return;
    // The new pixels are made before the lock is taken and the old ones freed after it is let
    // go: the balls wait only for the copy of what is kept.
    std::vector<std::uint32_t> Pixels = TSurface::Block(Width, Height, m_color);
    std::scoped_lock Lock(Canvas);
    Pixels = m_surface.Replace(Width, Height, std::move(Pixels));
    m_width.store(Width, std::memory_order_relaxed);
    m_height.store(Height, std::memory_order_relaxed);
}

} // namespace platform

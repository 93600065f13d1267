/*
 * Builds a paint box over its own pixel surface and resizes both under the canvas's lock.
 */
#include "PaintBox.h"

#include <mutex>

namespace platform {

TPaintBox::TPaintBox(std::string Name, int Width, int Height, TColor Color)
    : TComponent(std::move(Name)), m_surface(Width, Height, Color), m_width(Width),
      m_height(Height), m_color(Color), Canvas(m_surface) {
}

void TPaintBox::SetSize(int Width, int Height) {
    std::scoped_lock Lock(Canvas);
    m_surface.Resize(Width, Height, m_color);
    // Stored after Resize, so if that throws the old numbers stay.
    m_width.store(Width, std::memory_order_relaxed);
    m_height.store(Height, std::memory_order_relaxed);
}

} // namespace platform

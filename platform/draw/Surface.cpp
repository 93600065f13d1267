/*
 * Keeps a block of pixels together with a short list of the rectangles changed in it. Drawing
 * reports its changes through Invalidate, which calls the listener on the first one; TakeDamage
 * hands the list over clipped and empties it, so that the next change calls the listener again.
 * Resizing moves the overlapping pixels into a new block and drops the recorded damage.
 */
#include "Surface.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace platform {

namespace {

// Strict comparisons: rectangles that merely share an edge, such as columns [0, 10) and [10, 20),
// do not overlap.
bool Overlap(const TRect& A, const TRect& B) {
    return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

TRect Union(const TRect& A, const TRect& B) {
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

// Negative sizes are refused before the casts, which would turn them into huge counts.
std::size_t PixelCount(int Width, int Height) {
    if (Width < 0 || Height < 0)
        throw std::invalid_argument("surface size must not be negative");
    return std::size_t(Width) * std::size_t(Height);
}

} // namespace

void TDamage::Add(TRect Rect) {
    if (Rect.Empty())
        return;
    for (int I = 0; I < m_count; ++I) {
        if (Overlap(m_rects[I], Rect)) {
            // The grown rectangle is not compared with the later entries, so rectangles in the
            // list may overlap each other.
            m_rects[I] = Union(m_rects[I], Rect);
            return;
        }
    }
    // With 16 rectangles held, a seventeenth that overlaps none leaves a single bounding box.
    if (m_count == kCapacity) {
        for (int I = 1; I < m_count; ++I)
            m_rects[0] = Union(m_rects[0], m_rects[I]);
        m_rects[0] = Union(m_rects[0], Rect);
        m_count = 1;
        return;
    }
    m_rects[m_count++] = Rect;
}

TSurface::TSurface(int Width, int Height, TColor Fill)
    : m_width(Width), m_height(Height), m_pitch(std::size_t(Width)),
      m_pixels(PixelCount(Width, Height), ToPixel(Fill)) {
}

void TSurface::Resize(int Width, int Height, TColor Fill) {
    // The new block is made before Replace touches any member, so a failed allocation changes
    // nothing. An unchanged size keeps pixels and damage as they are.
    if (Width != m_width || Height != m_height)
        Replace(Width, Height, Block(Width, Height, Fill));
}

std::vector<std::uint32_t> TSurface::Block(int Width, int Height, TColor Fill) {
    return std::vector<std::uint32_t>(PixelCount(Width, Height), ToPixel(Fill));
}

std::vector<std::uint32_t> TSurface::Replace(int Width, int Height,
                                             std::vector<std::uint32_t> Pixels) {
    assert(Pixels.size() == PixelCount(Width, Height));
    const int KeepWidth = std::min(Width, m_width), KeepHeight = std::min(Height, m_height);
    // Row still uses the old block and pitch here, so the copy has to come before the swap and the
    // new m_pitch.
    for (int Y = 0; Y < KeepHeight; ++Y)
        std::copy_n(Row(Y), KeepWidth, Pixels.data() + std::size_t(Y) * std::size_t(Width));
    m_pixels.swap(Pixels);
    m_pitch = std::size_t(Width);
    m_width = Width;
    m_height = Height;
    // Whoever presents this surface shows all of it after a resize; the old rectangles may lie
    // outside the new size.
    m_damage.Clear();
    return Pixels;
}

TDamage TSurface::TakeDamage(const TRect& Bounds, bool Whole) {
    TDamage Taken;
    const auto Add = [&](const TRect& Rect) {
        // A rectangle wholly outside Bounds comes out inverted, for example left 120 and right
        // 100, and TDamage::Add drops it as empty.
        Taken.Add({std::max(Rect.Left, Bounds.Left), std::max(Rect.Top, Bounds.Top),
                   std::min(Rect.Right, Bounds.Right), std::min(Rect.Bottom, Bounds.Bottom)});
    };
    if (Whole)
        Add({0, 0, m_width, m_height});
    else
        for (const TRect& Rect : m_damage.Rects())
            Add(Rect);
    m_damage.Clear();
    return Taken;
}

void TSurface::Invalidate(TRect Rect) {
    if (Rect.Empty())
        return;
    // Read before Add, which makes the list non-empty. The listener runs last, in the caller's
    // thread, when the rectangle is already recorded.
    const bool WasClean = m_damage.Empty();
    m_damage.Add(Rect);
    if (WasClean && m_listener)
        m_listener();
}

} // namespace platform

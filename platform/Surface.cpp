#include "Surface.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace platform {

namespace {

bool Overlap(const TRect& A, const TRect& B) {
    return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

TRect Union(const TRect& A, const TRect& B) {
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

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
            m_rects[I] = Union(m_rects[I], Rect);
            return;
        }
    }
    if (m_count == kCapacity) {
        for (int I = 1; I < m_count; ++I)
            m_rects[0] = Union(m_rects[0], m_rects[I]);
        m_rects[0] = Union(m_rects[0], Rect);
        m_count = 1;
        return;
    }
    m_rects[m_count++] = Rect;
}

TSurface::TSurface(int Width, int Height, TColor Fill) {
    Place(Width, Height, Fill);
}

void TSurface::Place(int Width, int Height, TColor Fill) {
    // What is drawn now, copied aside first: a provider may free it to make the new storage.
    std::vector<std::uint32_t> Old;
    const int OldWidth = m_width, OldHeight = m_height;
    if (m_provided) {
        Old.resize(std::size_t(OldWidth) * std::size_t(OldHeight));
        for (int Y = 0; Y < OldHeight; ++Y)
            std::copy_n(Row(Y), OldWidth, Old.data() + std::size_t(Y) * std::size_t(OldWidth));
    } else {
        Old.swap(m_own);
    }
    const TStorage Storage = m_provider ? m_provider(Width, Height) : TStorage{};
    m_provided = Storage.Pixels != nullptr;
    if (m_provided) {
        m_data = Storage.Pixels;
        m_pitch = Storage.Pitch;
    } else {
        m_own.assign(PixelCount(Width, Height), 0);
        m_data = m_own.data();
        m_pitch = std::size_t(Width);
    }
    const std::uint32_t FillPixel = ToPixel(Fill);
    const int KeepWidth = std::min(Width, OldWidth);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint32_t* Line = Row(Y);
        const int Keep = Y < OldHeight ? KeepWidth : 0;
        if (Keep > 0)
            std::copy_n(Old.data() + std::size_t(Y) * std::size_t(OldWidth), Keep, Line);
        std::fill(Line + Keep, Line + Width, FillPixel);
    }
    m_width = Width;
    m_height = Height;
}

void TSurface::Resize(int Width, int Height, TColor Fill) {
    // A provider that could not lend storage at this size before is asked again.
    if (Width == m_width && Height == m_height && (m_provided || !m_provider))
        return;
    PixelCount(Width, Height); // checks the size before anything moves
    Place(Width, Height, Fill);
    // Whoever presents this surface shows all of it after a resize; the old rectangles may lie
    // outside the new size.
    m_damage.Clear();
}

void TSurface::SetStorageProvider(TStorageProvider Provider, TColor Fill) {
    m_provider = std::move(Provider);
    Place(m_width, m_height, Fill);
}

void TSurface::DropStorage() {
    m_provider = {};
    m_provided = false;
    m_own.clear();
    m_data = nullptr;
    m_width = m_height = 0;
    m_pitch = 0;
    m_damage.Clear();
}

void TSurface::Invalidate(TRect Rect) {
    if (Rect.Empty())
        return;
    const bool WasClean = m_damage.Empty();
    m_damage.Add(Rect);
    if (WasClean && m_listener)
        m_listener();
}

} // namespace platform

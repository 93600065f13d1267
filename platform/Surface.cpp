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
    const std::size_t Count = PixelCount(Width, Height);
    const int OldWidth = m_width, OldHeight = m_height;
    const int KeepWidth = std::min(Width, OldWidth), KeepHeight = std::min(Height, OldHeight);
    // What the new size keeps of the drawing. Provided pixels are copied aside first, and only
    // the part that is kept: the provider may free them to make the new storage. Pixels of our
    // own stay where they are until the new block is ready.
    std::vector<std::uint32_t> Kept;
    const std::uint32_t* KeptPixels = m_data;
    std::size_t KeptPitch = m_pitch;
    if (m_provided) {
        Kept.resize(std::size_t(KeepWidth) * std::size_t(KeepHeight));
        for (int Y = 0; Y < KeepHeight; ++Y)
            std::copy_n(Row(Y), KeepWidth, Kept.data() + std::size_t(Y) * std::size_t(KeepWidth));
        KeptPixels = Kept.data();
        KeptPitch = std::size_t(KeepWidth);
    }
    std::vector<std::uint32_t> Own;
    TStorage Storage;
    try {
        Storage = m_provider ? m_provider(Width, Height) : TStorage{};
        if (!Storage.Pixels)
            Own.resize(Count);
    } catch (...) {
        // The old pixels may be gone with the provider's old storage: nothing is left to draw
        // on, and drawing stays clipped to nothing until the surface is placed again.
        if (m_provided)
            Release();
        throw;
    }
    m_provided = Storage.Pixels != nullptr;
    std::uint32_t* const Data = m_provided ? Storage.Pixels : Own.data();
    const std::size_t Pitch = m_provided ? Storage.Pitch : std::size_t(Width);
    const std::uint32_t FillPixel = ToPixel(Fill);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint32_t* Line = Data + std::size_t(Y) * Pitch;
        const int Keep = Y < KeepHeight ? KeepWidth : 0;
        if (Keep > 0)
            std::copy_n(KeptPixels + std::size_t(Y) * KeptPitch, Keep, Line);
        std::fill(Line + Keep, Line + Width, FillPixel);
    }
    m_own.swap(Own); // our old pixels, if they were ours, go with Own
    m_data = Data;
    m_pitch = Pitch;
    m_width = Width;
    m_height = Height;
}

void TSurface::Resize(int Width, int Height, TColor Fill) {
    // A provider is asked every time, even at the same size: the owner of its storage may
    // have remade it (SDL does after any change of the window's size, and a burst of them can
    // end where it began), and one that could not lend storage before may now.
    if (Width == m_width && Height == m_height && !m_provider)
        return;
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
    Release();
}

void TSurface::Release() {
    m_provided = false;
    m_own = {};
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

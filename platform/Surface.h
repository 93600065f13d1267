#pragma once

#include "Color.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace platform {

// A rectangle of pixels: left and top inside, right and bottom outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    bool Empty() const { return Left >= Right || Top >= Bottom; }
    bool operator==(const TRect&) const = default;
};

// What changed since the last present, as a few rectangles. Overlapping additions are merged,
// and when the list is full everything collapses into one bounding rectangle, so adding never
// allocates.
class TDamage {
public:
    static constexpr int kCapacity = 16;

    void Add(TRect Rect);
    void Clear() { m_count = 0; }
    bool Empty() const { return m_count == 0; }
    std::span<const TRect> Rects() const { return {m_rects.data(), std::size_t(m_count)}; }

private:
    std::array<TRect, kCapacity> m_rects{};
    int m_count = 0;
};

// Memory for a surface's pixels that someone else owns: a window's framebuffer.
struct TStorage {
    std::uint32_t* Pixels = nullptr; // null: none to be had at that size
    std::size_t Pitch = 0;           // pixels from one row to the next
};

// Hands out storage of a given size; may free what it handed out before.
using TStorageProvider = std::function<TStorage(int Width, int Height)>;

// A block of 32-bit pixels, row after row, with what changed since it was last presented. The
// pixels are its own, or lie in storage a provider hands out, so that whoever shows them can
// be drawn on directly and no second copy of the frame is kept.
// It does no locking of its own: whoever owns it decides which lock guards it.
class TSurface {
public:
    TSurface(int Width, int Height, TColor Fill);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Pitch() const { return m_pitch; }
    std::uint32_t* Row(int Y) { return m_data + std::size_t(Y) * m_pitch; }
    const std::uint32_t* Row(int Y) const { return m_data + std::size_t(Y) * m_pitch; }
    TColor Pixel(int X, int Y) const { return ToColor(Row(Y)[X]); }
    // Whether the pixels lie in provided storage rather than the surface's own.
    bool Provided() const { return m_provided; }

    // Writes Pixel over [X1, X2) of row Y; the caller has clipped the span to the surface.
    void FillSpan(int Y, int X1, int X2, std::uint32_t Pixel) {
        assert(Y >= 0 && Y < m_height && X1 >= 0 && X1 <= X2 && X2 <= m_width);
        std::fill(Row(Y) + X1, Row(Y) + X2, Pixel);
    }

    // Changes the size, keeping what lies where old and new overlap and filling the rest; with
    // a storage provider, asks it for the storage again even at the same size. Needs
    // memory for the new pixels and, for provided ones, a copy of the part that is kept. When
    // that cannot be had it throws; the surface keeps its old pixels, or, where the provider
    // took those away, is left 0 x 0.
    void Resize(int Width, int Height, TColor Fill);

    // From now on the pixels live where Provider says, at every size; an empty provider takes
    // them back into memory of the surface's own. What is drawn is kept either way.
    void SetStorageProvider(TStorageProvider Provider, TColor Fill);
    // Lets go of provided storage without keeping anything: the surface is 0 x 0 afterwards.
    // For a window that goes away at the end, when nothing draws any more.
    void DropStorage();

    // Records a changed rectangle (already clipped). The listener is told when the damage goes
    // from empty to non-empty, so one present request covers any number of drawings.
    void Invalidate(TRect Rect);
    TDamage& Damage() { return m_damage; }
    void SetDamageListener(std::function<void()> Listener) { m_listener = std::move(Listener); }

private:
    // Moves the pixels to a Width x Height block, the provider's or the surface's own,
    // keeping what lies where old and new overlap and filling the rest.
    void Place(int Width, int Height, TColor Fill);
    // Forgets every pixel: 0 x 0, nothing to draw on.
    void Release();

    int m_width = 0;
    int m_height = 0;
    std::size_t m_pitch = 0;
    std::uint32_t* m_data = nullptr;
    bool m_provided = false;
    std::vector<std::uint32_t> m_own;
    TStorageProvider m_provider;
    TDamage m_damage;
    std::function<void()> m_listener;
};

} // namespace platform

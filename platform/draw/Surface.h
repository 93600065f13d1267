#pragma once

#include "platform/framework/Color.h"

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

// A block of 32-bit pixels, row after row, with what changed since it was last presented.
// It does no locking of its own: whoever owns it decides which lock guards it. Whoever shows
// it copies what changed out under that lock and talks to the display without it, so that no
// drawing thread ever waits on the display.
class TSurface {
public:
    TSurface(int Width, int Height, TColor Fill);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Pitch() const { return m_pitch; }
    std::uint32_t* Row(int Y) { return m_pixels.data() + std::size_t(Y) * m_pitch; }
    const std::uint32_t* Row(int Y) const { return m_pixels.data() + std::size_t(Y) * m_pitch; }
    TColor Pixel(int X, int Y) const { return ToColor(Row(Y)[X]); }

    // Writes Pixel over [X1, X2) of row Y; the caller has clipped the span to the surface.
    void FillSpan(int Y, int X1, int X2, std::uint32_t Pixel) {
        assert(Y >= 0 && Y < m_height && X1 >= 0 && X1 <= X2 && X2 <= m_width);
        std::fill(Row(Y) + X1, Row(Y) + X2, Pixel);
    }

    // Changes the size, keeping what lies where old and new overlap and filling the rest.
    // Needs memory for the new pixels; when that cannot be had it throws, and the surface
    // keeps its old pixels and size.
    void Resize(int Width, int Height, TColor Fill);

    // The same in two steps, for an owner that holds a lock over the surface: a block of
    // Width x Height pixels in Fill, made without the lock (it throws as Resize does), and
    // the surface moved into it, keeping what lies where old and new overlap; Replace hands
    // the old block back, to be freed after the lock is let go.
    static std::vector<std::uint32_t> Block(int Width, int Height, TColor Fill);
    std::vector<std::uint32_t> Replace(int Width, int Height, std::vector<std::uint32_t> Pixels);

    // Records a changed rectangle (already clipped). The listener is told when the damage goes
    // from empty to non-empty, so one present request covers any number of drawings.
    void Invalidate(TRect Rect);
    TDamage& Damage() { return m_damage; }
    // What a present shows, taken: the rectangles changed since the last one, or all of the
    // surface when Whole, each clipped to Bounds (the part a window shows: a resize may be on
    // its way still). The damage is empty after.
    TDamage TakeDamage(const TRect& Bounds, bool Whole);
    // Copies Rect's rows into Target, a block laid out as this surface: the same pitch.
    void CopyOut(const TRect& Rect, std::uint32_t* Target) const {
        assert(Rect.Left >= 0 && Rect.Top >= 0 && Rect.Right <= m_width && Rect.Bottom <= m_height);
        for (int Y = Rect.Top; Y < Rect.Bottom; ++Y)
            std::copy(Row(Y) + Rect.Left, Row(Y) + Rect.Right,
                      Target + std::size_t(Y) * m_pitch + std::size_t(Rect.Left));
    }
    void SetDamageListener(std::function<void()> Listener) { m_listener = std::move(Listener); }

private:
    int m_width = 0;
    int m_height = 0;
    std::size_t m_pitch = 0;
    std::vector<std::uint32_t> m_pixels;
    TDamage m_damage;
    std::function<void()> m_listener;
};

} // namespace platform

#pragma once

#include "Color.h"

#include <mutex>

namespace platform {

class TSurface;

class TPen {
public:
    TColor Color() const { return m_color; }
    void SetColor(TColor Color) { m_color = Color; }

private:
    TColor m_color = clBlack;
};

class TBrush {
public:
    TColor Color() const { return m_color; }
    void SetColor(TColor Color) { m_color = Color; }

private:
    TColor m_color = clWhite;
};

// Draws on a surface. The canvas is also the surface's drawing lock: it meets the standard
// Lockable requirements, so a drawer holds it with std::scoped_lock from its first colour
// setting to the end of its drawing, and everything else that touches the pixels (resizing,
// presenting) takes the same lock.
class TCanvas {
public:
    explicit TCanvas(TSurface& Surface) : m_surface(Surface) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;

    // The ellipse inscribed in the rectangle from (X1, Y1) to (X2, Y2), right and bottom edges
    // excluded, corners in any order: a closed one-pixel outline in the pen colour around an
    // inside in the brush colour, aliased. Whatever falls outside the surface is clipped.
    // The caller holds the lock.
    void Ellipse(int X1, int Y1, int X2, int Y2);

    void lock() { m_mutex.lock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    TSurface& m_surface;
    std::mutex m_mutex;
};

} // namespace platform

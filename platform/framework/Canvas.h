#pragma once

#include "Color.h"
#include "platform/draw/Raster.h"

#include <array>
#include <mutex>
#include <vector>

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
// BasicLockable requirements, so a drawer holds it with std::scoped_lock from its first colour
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
    // inside in the brush colour, aliased. Up to kMaxSteppedSide a side it is pixel for pixel
    // what the classic platform draws (EllipseRows); a larger box is drawn row by row, close
    // to that but not the same rim (EllipseRow). Whatever falls outside the surface is
    // clipped. The caller holds the lock.
    void Ellipse(int X1, int Y1, int X2, int Y2);

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    // The rows of an ellipse of one size, worked out once: a ball keeps its size, so after its
    // first step drawing it is only filling spans.
    struct TShape {
        std::int64_t Width = -1, Height = -1;
        std::vector<TEllipseRow> Rows;
    };
    static constexpr int kShapes = 8; // more than the sizes drawn at once
    const TShape& ShapeOf(std::int64_t Width, std::int64_t Height);

    TSurface& m_surface;
    std::mutex m_mutex;
    std::array<TShape, kShapes> m_shapes;
    int m_nextShape = 0;
};

} // namespace platform

#include "Canvas.h"

#include "platform/draw/Raster.h"
#include "platform/draw/Surface.h"

#include <algorithm>
#include <cstdint>

namespace platform {

const TCanvas::TShape& TCanvas::ShapeOf(std::int64_t Width, std::int64_t Height) {
    for (const TShape& Shape : m_shapes)
        if (Shape.Width == Width && Shape.Height == Height)
            return Shape;
    TShape& Shape = m_shapes[std::size_t(m_nextShape)];
    m_nextShape = (m_nextShape + 1) % kShapes;
    Shape.Width = Width;
    Shape.Height = Height;
    Shape.Rows = EllipseRows(Width, Height);
    return Shape;
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    // 64-bit throughout: a rectangle may span the whole int32 range.
    const std::int64_t Left = std::min(X1, X2);
    const std::int64_t Right = std::max(X1, X2);
    const std::int64_t Top = std::min(Y1, Y2);
    const std::int64_t Bottom = std::max(Y1, Y2);
    const std::int64_t FirstRow = std::max<std::int64_t>(Top, 0);
    const std::int64_t EndRow = std::min<std::int64_t>(Bottom, m_surface.Height());
    const std::int64_t ClipLeft = std::max<std::int64_t>(Left, 0);
    const std::int64_t ClipRight = std::min<std::int64_t>(Right, m_surface.Width());
    if (FirstRow >= EndRow || ClipLeft >= ClipRight)
        return;

    const std::int64_t Width = Right - Left;
    const std::int64_t Height = Bottom - Top;
    const bool Stepped = Width <= kMaxSteppedSide && Height <= kMaxSteppedSide;
    const TShape* Shape = Stepped ? &ShapeOf(Width, Height) : nullptr;
    const std::uint32_t PenPixel = ToPixel(Pen.Color());
    const std::uint32_t BrushPixel = ToPixel(Brush.Color());
    const TRect Changed = {int(ClipLeft), int(FirstRow), int(ClipRight), int(EndRow)};

    // Kept apart for speed: a ball wholly inside, and an erase as one run a row, are what
    // every step draws (bench/StepBench.cpp times it).
    if (Shape && Left == ClipLeft && Right == ClipRight && Top == FirstRow && Bottom == EndRow) {
        // Wholly on the surface, the common case: nothing to clip, rows one pitch apart.
        std::uint32_t* Line = m_surface.Row(int(Top)) + Left;
        if (PenPixel == BrushPixel) { // erasing: one run a row
            for (const TEllipseRow& Row : Shape->Rows) {
                std::fill(Line + Row.Left, Line + Row.Right, PenPixel);
                Line += m_surface.Pitch();
            }
            m_surface.Invalidate(Changed);
            return;
        }
        for (const TEllipseRow& Row : Shape->Rows) {
            std::fill(Line + Row.Left, Line + Row.InnerLeft, PenPixel);
            std::fill(Line + Row.InnerLeft, Line + Row.InnerRight, BrushPixel);
            std::fill(Line + Row.InnerRight, Line + Row.Right, PenPixel);
            Line += m_surface.Pitch();
        }
        m_surface.Invalidate(Changed);
        return;
    }

    // Span ends are relative to the box; clip them to the surface and write the run.
    const auto Fill = [&](std::int64_t Y, std::int64_t From, std::int64_t To, std::uint32_t Pixel) {
        From = std::max(Left + From, ClipLeft);
        To = std::min(Left + To, ClipRight);
        if (From < To)
            m_surface.FillSpan(int(Y), int(From), int(To), Pixel);
    };
    for (std::int64_t Y = FirstRow; Y < EndRow; ++Y) {
        const std::int64_t J = Y - Top;
        const TEllipseRow Row = Shape ? Shape->Rows[std::size_t(J)] : EllipseRow(Width, Height, J);
        Fill(Y, Row.Left, Row.InnerLeft, PenPixel);
        Fill(Y, Row.InnerLeft, Row.InnerRight, BrushPixel);
        Fill(Y, Row.InnerRight, Row.Right, PenPixel);
    }
    m_surface.Invalidate(Changed);
}

} // namespace platform

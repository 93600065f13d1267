/*
 * Draws an outlined, filled ellipse as horizontal runs of pixels. Ellipse clips the box to the
 * surface, gets the rows from ShapeOf, a small cache of recent sizes, or one at a time from RowOf
 * when the box is too tall to cache, and writes each row as pen, brush, pen. It reports the
 * changed rectangle once, after the last row. The cache, the colours and the pixels are shared
 * state, so the drawing lock must be held throughout.
 */
#include "Canvas.h"

#include "Raster.h"
#include "Surface.h"

#include <algorithm>
#include <cstdint>

namespace platform {

// Splits a row into outline and inside by comparing its span with those above and below. With Here
// 2..10, Above 4..8 and Below 1..11, the inside is max(3, 4, 1) = 4 to min(9, 8, 11) = 8, leaving
// pen runs 2..4 and 8..10.
TCanvas::TRow TCanvas::RowOf(std::int64_t Width, std::int64_t Height, std::int64_t Row) {
    const TSpan Above = EllipseSpan(Width, Height, Row - 1);
    const TSpan Here = EllipseSpan(Width, Height, Row);
    const TSpan Below = EllipseSpan(Width, Height, Row + 1);
    // A covered pixel whose four neighbours are all covered is inside and takes the brush;
    // the others form the outline, one pixel thick and closed.
    const std::int64_t InnerLeft = std::max({Here.Left + 1, Above.Left, Below.Left});
    const std::int64_t InnerRight = std::min({Here.Right - 1, Above.Right, Below.Right});
    // The first and last rows have no neighbour on one side. Repeating Here.Right leaves the brush
    // run and the second pen run empty.
    if (Above.Empty() || Below.Empty() || InnerLeft >= InnerRight)
        return {Here.Left, Here.Right, Here.Right, Here.Right}; // all outline
    return {Here.Left, InnerLeft, InnerRight, Here.Right};
}

// Keyed by size alone, so moving or recolouring a ball reuses its rows. The reference holds only
// until later misses come round to its slot.
const TCanvas::TShape& TCanvas::ShapeOf(std::int64_t Width, std::int64_t Height) {
    for (const TShape& Shape : m_shapes)
        if (Shape.Width == Width && Shape.Height == Height)
            return Shape;
    // Slots are refilled in turn, whichever was used last.
    TShape& Shape = m_shapes[std::size_t(m_nextShape)];
    m_nextShape = (m_nextShape + 1) % kShapes;
    Shape.Width = Width;
    Shape.Height = Height;
    Shape.Rows.resize(std::size_t(Height));
    for (std::int64_t J = 0; J < Height; ++J)
        Shape.Rows[std::size_t(J)] = RowOf(Width, Height, J);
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
    // Also catches a box of no width or height, before a cache slot is spent on it.
    if (FirstRow >= EndRow || ClipLeft >= ClipRight)
        return;

    // Up to 2^32 - 1, which is why these are not int.
    const std::int64_t Width = Right - Left;
    const std::int64_t Height = Bottom - Top;
    const TShape* Shape = Height <= kMaxRows ? &ShapeOf(Width, Height) : nullptr;
    const std::uint32_t PenPixel = ToPixel(Pen.Color());
    const std::uint32_t BrushPixel = ToPixel(Brush.Color());
    const TRect Changed = {int(ClipLeft), int(FirstRow), int(ClipRight), int(EndRow)};

    // Line is moved without any bounds check, so this needs the whole box on the surface.
    if (Shape && Left == ClipLeft && Right == ClipRight && Top == FirstRow && Bottom == EndRow) {
        // Wholly on the surface, the common case: nothing to clip, rows one pitch apart.
        std::uint32_t* Line = m_surface.Row(int(Top)) + Left;
        if (PenPixel == BrushPixel) { // erasing: one run a row
            for (const TRow& Row : Shape->Rows) {
                std::fill(Line + Row.Left, Line + Row.Right, PenPixel);
                Line += m_surface.Pitch();
            }
            m_surface.Invalidate(Changed);
            return;
        }
        for (const TRow& Row : Shape->Rows) {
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
        // With Left = -30, a run 20..40 becomes max(-10, 0) = 0 to 10; a run that is empty or
        // wholly outside fails From < To.
        From = std::max(Left + From, ClipLeft);
        To = std::min(Left + To, ClipRight);
        if (From < To)
            m_surface.FillSpan(int(Y), int(From), int(To), Pixel);
    };
    for (std::int64_t Y = FirstRow; Y < EndRow; ++Y) {
        // The row within the box: with Top = -5, surface row 0 is row 5 of the ellipse.
        const std::int64_t J = Y - Top;
        const TRow Row = Shape ? Shape->Rows[std::size_t(J)] : RowOf(Width, Height, J);
        Fill(Y, Row.Left, Row.InnerLeft, PenPixel);
        Fill(Y, Row.InnerLeft, Row.InnerRight, BrushPixel);
        Fill(Y, Row.InnerRight, Row.Right, PenPixel);
    }
    m_surface.Invalidate(Changed);
}

} // namespace platform

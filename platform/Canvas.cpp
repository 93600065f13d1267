#include "Canvas.h"

#include "Raster.h"
#include "Surface.h"

#include <algorithm>
#include <cstdint>

namespace platform {

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    // 64-bit throughout: a rectangle may span the whole int32 range.
    const std::int64_t Left = std::min(X1, X2);
    const std::int64_t Right = std::max(X1, X2);
    const std::int64_t Top = std::min(Y1, Y2);
    const std::int64_t Bottom = std::max(Y1, Y2);
    const std::int64_t SurfaceWidth = m_surface.Width();
    const std::int64_t FirstRow = std::max<std::int64_t>(Top, 0);
    const std::int64_t EndRow = std::min<std::int64_t>(Bottom, m_surface.Height());
    const std::int64_t ClipLeft = std::max<std::int64_t>(Left, 0);
    const std::int64_t ClipRight = std::min(Right, SurfaceWidth);
    if (FirstRow >= EndRow || ClipLeft >= ClipRight)
        return;

    const std::int64_t Width = Right - Left;
    const std::int64_t Height = Bottom - Top;
    const std::uint32_t PenPixel = ToPixel(Pen.Color());
    const std::uint32_t BrushPixel = ToPixel(Brush.Color());
    // Span ends are relative to the box; clip them to the surface and write the run.
    const auto Fill = [&](std::int64_t Y, std::int64_t From, std::int64_t To, std::uint32_t Pixel) {
        From = std::max(Left + From, ClipLeft);
        To = std::min(Left + To, ClipRight);
        if (From < To)
            m_surface.FillSpan(int(Y), int(From), int(To), Pixel);
    };

    TSpan Above = EllipseSpan(Width, Height, FirstRow - Top - 1);
    TSpan Here = EllipseSpan(Width, Height, FirstRow - Top);
    for (std::int64_t Y = FirstRow; Y < EndRow; ++Y) {
        const TSpan Below = EllipseSpan(Width, Height, Y - Top + 1);
        // A covered pixel whose four neighbours are all covered is inside and takes the brush;
        // the others form the outline, one pixel thick and closed.
        const std::int64_t InnerLeft = std::max({Here.Left + 1, Above.Left, Below.Left});
        const std::int64_t InnerRight = std::min({Here.Right - 1, Above.Right, Below.Right});
        if (Above.Empty() || Below.Empty() || InnerLeft >= InnerRight) {
            Fill(Y, Here.Left, Here.Right, PenPixel);
        } else {
            Fill(Y, Here.Left, InnerLeft, PenPixel);
            Fill(Y, InnerLeft, InnerRight, BrushPixel);
            Fill(Y, InnerRight, Here.Right, PenPixel);
        }
        Above = Here;
        Here = Below;
    }
    m_surface.Invalidate({int(ClipLeft), int(FirstRow), int(ClipRight), int(EndRow)});
}

} // namespace platform

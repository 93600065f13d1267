#include "Raster.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::vector<TEllipseRow> EllipseRows(std::int64_t Width, std::int64_t Height) {
    if (Width <= 0 || Height <= 0)
        return {};
    if (Width == 1 && Height == 1)
        return {TEllipseRow{}}; // too small to show
    if (Width <= 2)             // a column or two: all outline
        return std::vector<TEllipseRow>(std::size_t(Height), {0, Width, Width, Width});

    // The lower right quadrant is stepped from the end of the horizontal axis, (Width - 1,
    // Height / 2), down and to the left until it passes the vertical one; the other three are
    // its mirror images. This is A. Zingl's integer ellipse in a rectangle ("A Rasterizing
    // Algorithm for Drawing Curves", 2012): Err is the error of the curve's equation at the
    // pixel diagonally ahead, DX and DY what a step in X or in Y adds to it, and a step goes in
    // X, in Y or in both, whichever leaves the pixel nearest the curve.
    const std::int64_t A = Width - 1, B = Height - 1, OddB = B % 2;
    const std::int64_t StepDX = 8 * B * B, StepDY = 8 * A * A;
    std::int64_t DX = 4 * B * B * (1 - A);
    std::int64_t DY = 4 * A * A * (1 + OddB);
    std::int64_t Err = DX + DY + A * A * OddB;

    std::vector<TEllipseRow> Rows(static_cast<std::size_t>(Height));
    // The quadrant's pixels in row Y run over [MinX, MaxX]; mirrored, they give the row's two
    // runs of outline, and the inside lies between them.
    const auto SetRow = [&](std::int64_t Y, std::int64_t MinX, std::int64_t MaxX) {
        TEllipseRow Row{Width - 1 - MaxX, Width - MinX, MinX, MaxX + 1};
        if (Row.InnerLeft >= Row.InnerRight)
            Row.InnerLeft = Row.InnerRight = Row.Right;
        Rows[std::size_t(Y)] = Row;
        Rows[std::size_t(B - Y)] = Row;
    };
    std::int64_t X = A, Y = Height / 2;
    std::int64_t RowY = Y, MinX = X, MaxX = X;
    // A very tall, narrow box can reach its bottom before the quadrant ends; nothing below it
    // is drawn.
    while (X >= Width / 2 && Y < Height) {
        if (Y != RowY) {
            SetRow(RowY, MinX, MaxX);
            RowY = Y;
            MaxX = X;
        }
        MinX = X;
        const std::int64_t E2 = 2 * Err;
        if (E2 >= DX) {
            --X;
            DX += StepDX;
            Err += DX;
        }
        if (E2 <= DY) {
            ++Y;
            DY += StepDY;
            Err += DY;
        }
    }
    SetRow(RowY, MinX, MaxX);
    return Rows;
}

TSpan EllipseSpan(std::int64_t Width, std::int64_t Height, std::int64_t Row) {
    if (Width <= 0 || Height <= 0 || Row < 0 || Row >= Height)
        return {};
    // In doubled coordinates centred on the box, pixel (I, Row) has its centre at
    // (U, V) = (2I + 1 - Width, 2 Row + 1 - Height) and the semi-axes are Width and Height, so
    // it is covered when U^2 <= Width^2 (Height^2 - V^2) / Height^2. The 64-bit mantissa of long
    // double holds those products exactly for every box the program draws.
    const long double W = static_cast<long double>(Width);
    const long double H = static_cast<long double>(Height);
    const long double V = static_cast<long double>(2 * Row + 1 - Height);
    const long double MaxU = std::sqrt(W * W * ((H - V) * (H + V))) / H;
    // The first I with U >= -MaxU; the span is symmetric about the centre.
    const auto Left = static_cast<std::int64_t>(std::ceil((W - 1 - MaxU) / 2));
    if (Left >= Width - Left)
        return {};
    return {Left, Width - Left};
}

TEllipseRow EllipseRow(std::int64_t Width, std::int64_t Height, std::int64_t Row) {
    const TSpan Above = EllipseSpan(Width, Height, Row - 1);
    const TSpan Here = EllipseSpan(Width, Height, Row);
    const TSpan Below = EllipseSpan(Width, Height, Row + 1);
    if (Here.Empty())
        return {};
    const std::int64_t InnerLeft = std::max({Here.Left + 1, Above.Left, Below.Left});
    const std::int64_t InnerRight = std::min({Here.Right - 1, Above.Right, Below.Right});
    if (Above.Empty() || Below.Empty() || InnerLeft >= InnerRight)
        return {Here.Left, Here.Right, Here.Right, Here.Right}; // all outline
    return {Here.Left, InnerLeft, InnerRight, Here.Right};
}

} // namespace platform

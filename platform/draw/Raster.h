#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// One row of an ellipse, relative to its box's left edge: the outline over [Left, InnerLeft)
// and [InnerRight, Right), the inside over [InnerLeft, InnerRight). A row that is all outline
// has InnerLeft = InnerRight = Right; a row with nothing in it is all zero.
struct TEllipseRow {
    std::int64_t Left = 0, InnerLeft = 0, InnerRight = 0, Right = 0;

    bool operator==(const TEllipseRow&) const = default;
};

// The boxes whose rows are stepped out; EllipseRow draws larger ones row by row.
constexpr std::int64_t kMaxSteppedSide = 4096;

// The rows of the ellipse inscribed in a Width x Height box (right and bottom edges excluded)
// with a one-pixel pen, as the classic desktop platform draws it: the outline is stepped round
// each quadrant pixel by pixel, 8-connected and one pixel thick, and the inside is what lies
// between the outline in each row. Both sides at most kMaxSteppedSide; empty boxes have no rows.
std::vector<TEllipseRow> EllipseRows(std::int64_t Width, std::int64_t Height);

// A run of pixels [Left, Right) within one row.
struct TSpan {
    std::int64_t Left = 0;
    std::int64_t Right = 0;

    bool Empty() const { return Left >= Right; }
    bool operator==(const TSpan&) const = default;
};

// The pixels of row Row whose centres lie inside or on the ellipse inscribed in a Width x Height
// box, relative to the box's left edge: symmetric in both axes, and a box of 2R x 2R covers
// exactly 2R columns and 2R rows. Rows outside [0, Height) are empty. Exact for every box of up
// to 2^20 pixels a side; larger ones (which only a hostile caller makes) may be a pixel off.
TSpan EllipseSpan(std::int64_t Width, std::int64_t Height, std::int64_t Row);

// Row Row of an ellipse of any size, worked out by itself from the coverage above: the covered
// pixels whose four neighbours are all covered are inside, the others form the outline. For
// boxes too large to step out: close to what EllipseRows gives, but not the same rim.
TEllipseRow EllipseRow(std::int64_t Width, std::int64_t Height, std::int64_t Row);

} // namespace platform

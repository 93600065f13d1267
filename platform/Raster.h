#pragma once

#include <cstdint>

namespace platform {

// A run of pixels [Left, Right) within one row.
struct TSpan {
    std::int64_t Left = 0;
    std::int64_t Right = 0;

    bool Empty() const { return Left >= Right; }
    bool operator==(const TSpan&) const = default;
};

// The pixels of row Row covered by the ellipse inscribed in a Width x Height box, relative to
// the box's left edge. A pixel is covered when its centre lies inside or on the ellipse, so the
// shape is symmetric in both axes and a box of 2R x 2R covers exactly 2R columns and 2R rows.
// Rows outside [0, Height) are empty. Exact for every box of up to 2^20 pixels a side; larger
// boxes (which only a hostile caller makes) may be a pixel off at the rim.
TSpan EllipseSpan(std::int64_t Width, std::int64_t Height, std::int64_t Row);

} // namespace platform

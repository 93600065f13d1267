#include "Raster.h"

#include <cmath>

namespace platform {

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

} // namespace platform

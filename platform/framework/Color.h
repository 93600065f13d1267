#pragma once

#include <cstdint>

namespace platform {

// A colour as the program writes it: red in the low byte, then green, then blue, top byte 0.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

// Pixels are stored the way a 24-bit X11 visual lays them out: 0x00RRGGBB. Converting is a
// swap of the red and blue bytes, so the same function serves both ways.
constexpr std::uint32_t SwapRedBlue(std::uint32_t Value) {
    return ((Value & 0x0000FF) << 16) | (Value & 0x00FF00) | ((Value & 0xFF0000) >> 16);
}
constexpr std::uint32_t ToPixel(TColor Color) {
    return SwapRedBlue(Color);
}
constexpr TColor ToColor(std::uint32_t Pixel) {
    return SwapRedBlue(Pixel);
}

} // namespace platform

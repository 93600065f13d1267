#pragma once

#include "platform/framework/Color.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A small picture in memory, pixels 0xAARRGGBB row after row.
struct TImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// A ball of an icon: the ellipse inscribed in its box (right and bottom edges excluded),
// outlined in black around its colour, with a shine of a lighter colour up to its left.
struct TIconBall {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    TColor Color = clBlack;
    TColor Shine = clWhite;
};

// An icon described rather than drawn, so that each size is drawn for its size: balls in a
// square of Units x Units, on nothing. The text is a few lines:
//
//     # comment
//     icon 64                               the square's side, in units
//         ball 3 3 35 35 #E02020 #FF9090    its box, colour and shine, in order of drawing
//     end
struct TIcon {
    int Units = 0;
    std::vector<TIconBall> Balls;
};

// Reads an icon; a damaged one throws Exception naming Source and the line.
TIcon ParseIcon(std::string_view Text, std::string_view Source);

// The size from which an icon's edges are smoothed.
inline constexpr int kSmoothIconSize = 64;

// The icon drawn Size x Size pixels (1 to 4096), with the canvas and ellipse the balls are drawn
// with; transparent where no ball is. The shine is left out of balls under 16 pixels across.
// Below kSmoothIconSize it is drawn pixel for pixel, opaque or transparent, each ball with the
// canvas's one-pixel outline; from there on it is drawn at several times the size and scaled
// down, its edges partly transparent, its outlines one unit thick.
TImage DrawIcon(const TIcon& Icon, int Size);

} // namespace platform

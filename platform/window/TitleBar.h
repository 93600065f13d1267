#pragma once

// The title bar of a frame the program draws itself, where the window system draws none (a
// Wayland compositor that leaves decorations to its clients): the program's icon, the caption,
// and a close button at the right. Drawn in 32-bit pixels 0xAARRGGBB, at any scale; the
// caption's glyphs are the font built into the program (res/caption.font), each of their pixels
// a whole block.

#include "platform/draw/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Its size, in the window's logical pixels: as tall as this, and its close button this wide at
// its right end, as tall as the bar.
inline constexpr int kTitleBarHeight = 24;
inline constexpr int kCloseButtonWidth = 32;
// The narrowest it is drawn whole: the icon, and the close button beside it.
inline constexpr int kTitleBarMinimumWidth = 4 + 16 + 4 + kCloseButtonWidth;

// A bitmap font: glyphs of one size, each row a byte whose high bit is its leftmost pixel.
struct TBitmapFont {
    int Width = 0, Height = 0, Ascent = 0;
    std::array<std::vector<std::uint8_t>, 256> Glyphs; // by ISO 8859-1 code; empty: none

    // The glyph of Code, or of '?' where the font has none.
    const std::vector<std::uint8_t>& Glyph(std::uint32_t Code) const;
};

// Reads a font in the text the program carries it in; a damaged one throws Exception naming
// Source and the line.
TBitmapFont ParseBitmapFont(std::string_view Text, std::string_view Source);
// The program's own, read once.
const TBitmapFont& CaptionFont();

// The characters of UTF-8 Text, each code point in turn; a byte that starts no character is
// taken for the ISO 8859-1 one it is.
std::vector<std::uint32_t> CodePoints(std::string_view Text);

// What the bar shows of the window's state.
struct TTitleBarLook {
    bool Active = true;        // the window has the keyboard
    bool CloseHovered = false; // the pointer is on the close button
    bool ClosePressed = false; // and holds it pressed
};

// The colours it is drawn in.
inline constexpr std::uint32_t kTitleBarActive = 0xFFE4E4E4, kTitleBarInactive = 0xFFF2F2F2;
inline constexpr std::uint32_t kTitleTextActive = 0xFF1E1E1E, kTitleTextInactive = 0xFF8C8C8C;
inline constexpr std::uint32_t kCloseHovered = 0xFFE81123, kClosePressed = 0xFFF1707A;
inline constexpr std::uint32_t kFrameLine = 0xFF9A9A9A; // the line round the window

// Draws the bar into Pixels (Pitch bytes a row), Width x Height of the buffer's pixels for a
// bar of Width / Scale x kTitleBarHeight logical ones. Each of the glyphs' and the icon's pixels
// is a Block x Block square: the whole number at or below Scale. Icons: the program's, smallest
// first; the one drawn is the smallest that fills its square, or else the largest.
void DrawTitleBar(std::uint32_t* Pixels, std::size_t Pitch, int Width, int Height, double Scale,
                  const std::string& Caption, const std::vector<TImage>& Icons,
                  const TTitleBarLook& Look);

// Where the close button lies in a bar of Width x Height buffer pixels at Scale: its left edge.
int CloseButtonLeft(int Width, double Scale);

// The pointer's shapes over the frame: the arrow, and the double arrows of resizing along a side
// or from a corner (kFalling: top left and bottom right; kRising: the other two).
enum class TCursorShape { kArrow, kHorizontal, kVertical, kFalling, kRising };
inline constexpr int kCursorShapes = 5;
// Its image, Block x Block pixels to each of its own: Side x Side pixels 0xAARRGGBB, and its hot
// spot in its own pixels.
struct TCursorImage {
    std::vector<std::uint32_t> Pixels;
    int Side = 0;
    int HotX = 0, HotY = 0;
};
TCursorImage Cursor(TCursorShape Shape, int Block);

} // namespace platform

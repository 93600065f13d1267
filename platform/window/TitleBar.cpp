/*
 * Paints a window frame's title bar into a caller's 32-bit buffer and makes the pointer images
 * used over the frame. DrawTitleBar lays down an opaque background, then the close button, the
 * icon and the caption, each over what is there; TTarget clips every write to the bar. The caption
 * goes through CodePoints to glyphs of the font that CaptionFont parses on first use. The drawing
 * relies on what ParseBitmapFont enforces: glyphs at most 8 pixels wide, exactly Height rows in
 * each, and a '?' to fall back on. Cursor shares none of this and builds its image from a small
 * grid.
 */
#include "TitleBar.h"

#include "platform/framework/Exception.h"
#include "platform/resources/Resources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// The words of one line, split at blanks.
std::vector<std::string_view> Words(std::string_view Line) {
    // The views point into the caller's text, so they are good only while that text lives.
    std::vector<std::string_view> Found;
    while (true) {
        const std::size_t Start = Line.find_first_not_of(" \t\r");
        if (Start == std::string_view::npos)
            return Found;
        Line.remove_prefix(Start);
        // The last word has no blank after it: find_first_of then gives npos, which the minimum
        // turns into the rest of the line.
        const std::size_t End = std::min(Line.find_first_of(" \t\r"), Line.size());
        Found.push_back(Line.substr(0, End));
        Line.remove_prefix(End);
    }
}

// Accepts a word only if all of it is digits of Base and the value lies in 0 to Most. from_chars
// takes a minus sign, hence the test against 0; it takes no "0x", so hex bytes are written bare.
bool Number(std::string_view Word, int Base, int Most, int& Value) {
    const auto [End, Error] = std::from_chars(Word.data(), Word.data() + Word.size(), Value, Base);
    return Error == std::errc() && End == Word.data() + Word.size() && Value >= 0 && Value <= Most;
}

// Blends Colour (0xAARRGGBB) over the opaque pixel Under.
std::uint32_t Over(std::uint32_t Colour, std::uint32_t Under) {
    const std::uint32_t A = Colour >> 24;
    // Adding 127 before dividing by 255 rounds to nearest: 255 at alpha 128 over 0 gives 32767 /
    // 255 = 128. Alpha 0 leaves Under's channel as it is and alpha 255 gives Colour's. The result
    // stays within 255, so no channel spills into the next.
    const auto Mix = [&](int Shift) {
        const std::uint32_t C = Colour >> Shift & 0xFF, U = Under >> Shift & 0xFF;
        return ((C * A + U * (255 - A) + 127) / 255) << Shift;
    };
    return 0xFF000000 | Mix(16) | Mix(8) | Mix(0);
}

// Pixels drawn into the bar's buffer, clipped to it.
struct TTarget {
    std::uint32_t* Pixels;
    std::size_t Pitch; // in pixels
    int Width, Height;

    // Right and Bottom are exclusive. A rectangle wholly outside, or an inverted one, draws
    // nothing: max(Left, Right) keeps the end of the fill from coming before its start.
    void Fill(int Left, int Top, int Right, int Bottom, std::uint32_t Colour) const {
        Left = std::max(Left, 0), Top = std::max(Top, 0);
        Right = std::min(Right, Width), Bottom = std::min(Bottom, Height);
        for (int Y = Top; Y < Bottom; ++Y)
            std::fill(Pixels + std::size_t(Y) * Pitch + Left,
                      Pixels + std::size_t(Y) * Pitch + std::max(Left, Right), Colour);
    }
    void Blend(int X, int Y, std::uint32_t Colour) const {
        if (X >= 0 && Y >= 0 && X < Width && Y < Height) {
            std::uint32_t& Pixel = Pixels[std::size_t(Y) * Pitch + X];
            Pixel = Over(Colour, Pixel);
        }
    }
};

// Rounds to the nearest pixel, halves away from zero: 5 at scale 1.5 is 7.5 and becomes 8.
int Scaled(int Logical, double Scale) {
    return int(std::lround(Logical * Scale));
}

} // namespace

// Codes past 255 take the '?' too. A parsed font has that glyph, so the rows returned are not
// empty.
const std::vector<std::uint8_t>& TBitmapFont::Glyph(std::uint32_t Code) const {
    if (Code < Glyphs.size() && !Glyphs[Code].empty())
        return Glyphs[Code];
    return Glyphs['?'];
}

// Takes one line at a time: blank lines and those starting with '#' are skipped but still counted,
// the first other line is the header, and each one after it is a glyph. Any fault throws, so a
// font that is returned is complete.
TBitmapFont ParseBitmapFont(std::string_view Text, std::string_view Source) {
    TBitmapFont Font;
    int LineNumber = 0;
    const auto Fail = [&](const char* Why) {
        throw Exception("font " + std::string(Source) + ", line " + std::to_string(LineNumber) +
                        ": " + Why);
    };
    while (!Text.empty()) {
        const std::size_t End = std::min(Text.find('\n'), Text.size());
        const std::vector<std::string_view> Line = Words(Text.substr(0, End));
        // The last line may lack its newline; End + 1 would then run past the text, so it is held
        // to the size.
        Text.remove_prefix(std::min(End + 1, Text.size()));
        ++LineNumber;
        if (Line.empty() || Line[0].front() == '#')
            continue;
        // A height of 0 means the header has not been read yet; the header check refuses 0, so
        // this branch is taken for one line only.
        if (Font.Height == 0) {
            // The order of the tests matters: Height is read before Ascent, whose upper bound it
            // is.
            if (Line.size() != 4 || Line[0] != "font" || !Number(Line[1], 10, 8, Font.Width) ||
                !Number(Line[2], 10, 64, Font.Height) ||
                !Number(Line[3], 10, Font.Height, Font.Ascent) || Font.Width < 1 || Font.Height < 1)
                Fail("the first line is \"font Width Height Ascent\", 1 to 8 pixels wide");
            continue;
        }
        int Code = 0;
        // One word for the code and one for each row, so a glyph has exactly Height rows;
        // DrawTitleBar indexes them without checking.
        if (Line.size() != std::size_t(Font.Height) + 1 || !Number(Line[0], 10, 255, Code))
            Fail("a glyph is its code, 0 to 255, and a hex byte for each of its rows");
        // Height is at least 1, so a glyph already read cannot be empty.
        if (!Font.Glyphs[Code].empty())
            Fail("a glyph given twice");
        for (std::size_t Row = 1; Row < Line.size(); ++Row) {
            int Bits = 0;
            if (!Number(Line[Row], 16, 255, Bits))
                Fail("a row is a hex byte");
            Font.Glyphs[Code].push_back(std::uint8_t(Bits));
        }
    }
    if (Font.Height == 0 || Font.Glyphs['?'].empty())
        Fail("a font has a size and the glyph '?'");
    return Font;
}

const TBitmapFont& CaptionFont() {
    // Parsed on the first call and kept until the program ends. If the parse throws, the next call
    // tries again.
    static const TBitmapFont Font = ParseBitmapFont(FindResource("CAPTIONFONT"), "CAPTIONFONT");
    return Font;
}

std::vector<std::uint32_t> CodePoints(std::string_view Text) {
    std::vector<std::uint32_t> Codes;
    for (std::size_t I = 0; I < Text.size();) {
        const auto Byte = std::uint8_t(Text[I]);
        // The lead byte's high bits give the length: 0 is one byte, 110 two, 1110 three, 11110
        // four. Anything else, such as a stray continuation byte, gets 0.
        const int Length = Byte < 0x80       ? 1
                           : Byte >> 5 == 6  ? 2
                           : Byte >> 4 == 14 ? 3
                           : Byte >> 3 == 30 ? 4
                                             : 0;
        // The mask strips the length bits from the lead byte, and each continuation byte adds six
        // bits. For C3 A9: C3 & 1F = 3, then 3 << 6 | 29 = E9.
        std::uint32_t Code = Length == 1 ? Byte : Byte & (0x7F >> Length);
        bool Whole = Length > 0 && I + std::size_t(Length) <= Text.size();
        for (int K = 1; Whole && K < Length; ++K) {
            const auto Next = std::uint8_t(Text[I + std::size_t(K)]);
            Whole = Next >> 6 == 2;
            Code = Code << 6 | (Next & 0x3F);
        }
        // Only the one byte is consumed, so the bytes after a broken sequence are read afresh and
        // may start characters of their own.
        if (!Whole) {
            Codes.push_back(Byte);
            ++I;
            continue;
        }
        Codes.push_back(Code);
        I += std::size_t(Length);
    }
    return Codes;
}

int CloseButtonLeft(int Width, double Scale) {
    // In a bar narrower than the button, the button starts at 0 and takes the whole width.
    return std::max(0, Width - Scaled(kCloseButtonWidth, Scale));
}

void DrawTitleBar(std::uint32_t* Pixels, std::size_t Pitch, int Width, int Height, double Scale,
                  const std::string& Caption, const std::vector<TImage>& Icons,
                  const TTitleBarLook& Look) {
    // Pitch comes in bytes, while TTarget steps in pixels of 4 bytes.
    const TTarget To{Pixels, Pitch / 4, Width, Height};
    // The small addition keeps a scale that rounding left just under a whole number from losing a
    // step: 2.9999999999 gives 3, while 1.75 gives 1.
    const int Block = std::max(1, int(std::floor(Scale + 1e-9)));
    const std::uint32_t Back = Look.Active ? kTitleBarActive : kTitleBarInactive;
    const std::uint32_t Ink = Look.Active ? kTitleTextActive : kTitleTextInactive;
    To.Fill(0, 0, Width, Height, Back);

    // The close button: a cross of two diagonals, 10 logical pixels a side, in its middle.
    const int CloseLeft = CloseButtonLeft(Width, Scale);
    const bool Lit = Look.ClosePressed || Look.CloseHovered;
    if (Lit)
        To.Fill(CloseLeft, 0, Width, Height, Look.ClosePressed ? kClosePressed : kCloseHovered);
    const int Arm = Scaled(5, Scale);
    const int MidX = (CloseLeft + Width) / 2, MidY = Height / 2;
    const std::uint32_t Cross = Lit ? 0xFFFFFFFF : Ink;
    // One column per step, Block pixels thick. The second diagonal mirrors the first about MidY,
    // hence its "- Block": at scale 1 both cover rows MidY - 5 to MidY + 4.
    for (int D = -Arm; D < Arm; ++D) {
        To.Fill(MidX + D, MidY + D, MidX + D + 1, MidY + D + Block, Cross);
        To.Fill(MidX + D, MidY - D - Block, MidX + D + 1, MidY - D, Cross);
    }

    // The icon, in a square of 16 logical pixels at the left: the smallest of the program's
    // that fills it, else the largest.
    const int IconSide = 16 * Block, IconLeft = Scaled(4, Scale);
    const int IconTop = (Height - IconSide) / 2;
    const TImage* Icon = nullptr;
    // Relies on Icons being smallest first: a later one replaces the choice only while that is
    // narrower than the square. Of 16, 32 and 48 for a side of 32, the 32 is kept; for a side of
    // 64, the 48.
    for (const TImage& Each : Icons)
        if (Each.Width > 0 && Each.Height > 0 && (!Icon || Icon->Width < IconSide))
            Icon = &Each;
    if (IconLeft + IconSide > CloseLeft) // too narrow a bar for both
        Icon = nullptr;
    for (int Y = 0; Icon && Y < IconSide; ++Y)
        for (int X = 0; X < IconSide; ++X) {
            // Nearest-pixel sampling: from an icon 48 wide to a side of 32, X = 2 reads column 3
            // and X = 31 reads column 46, so the index stays inside the icon.
            const int SX = X * Icon->Width / IconSide, SY = Y * Icon->Height / IconSide;
            To.Blend(IconLeft + X, IconTop + Y,
                     Icon->Pixels[std::size_t(SY) * std::size_t(Icon->Width) + std::size_t(SX)]);
        }

    // The caption, from the icon's right to the close button's left, each glyph whole or not
    // at all.
    const TBitmapFont& Font = CaptionFont();
    const int TextTop = (Height - Font.Height * Block) / 2;
    const int TextRight = CloseLeft - Scaled(4, Scale);
    int X = IconLeft + IconSide + Scaled(6, Scale);
    for (const std::uint32_t Code : CodePoints(Caption)) {
        // At scale 1, a bar 200 wide has its text between 26 and 164, room for 17 glyphs 8 pixels
        // wide. In a very narrow bar the first glyph already fails here and no caption is drawn.
        if (X + Font.Width * Block > TextRight)
            break;
        const std::vector<std::uint8_t>& Rows = Font.Glyph(Code);
        for (int Row = 0; Row < Font.Height; ++Row)
            for (int Column = 0; Column < Font.Width; ++Column)
                if (Rows[std::size_t(Row)] & (0x80 >> Column))
                    To.Fill(X + Column * Block, TextTop + Row * Block, X + (Column + 1) * Block,
                            TextTop + (Row + 1) * Block, Ink);
        X += Font.Width * Block;
    }
}

// Marks the shape on a grid of 20 x 20 cells, then enlarges each cell to Block x Block pixels
// while adding the rim. Block must be at least 1, as the cells are found by dividing by it.
TCursorImage Cursor(TCursorShape Shape, int Block) {
    // Each of the cursor's own pixels is white inside its shape and black on the shape's rim,
    // the pixels round it that touch it; transparent elsewhere.
    constexpr int kSide = 20;
    std::array<std::array<bool, kSide>, kSide> Inside{};
    TCursorImage Image;
    if (Shape == TCursorShape::kArrow) {
        // The usual arrow, its tip the hot spot.
        static constexpr std::string_view kArrow[] = {
            "#",         "##",    "###",   "####",  "#####",  "######", "#######", "########",
            "#########", "#####", "##.##", "#..##", "....##", "....##", ".....#",
        };
        // Moved one cell right and down, to leave room for the rim at the left and top; the hot
        // spot moves with it.
        for (std::size_t Y = 0; Y < std::size(kArrow); ++Y)
            for (std::size_t X = 0; X < kArrow[Y].size(); ++X)
                Inside[Y + 1][X + 1] = kArrow[Y][X] == '#';
        Image.HotX = Image.HotY = 1;
    } else {
        // A double arrow through the middle: a shaft 3 pixels wide, a head 4 long at each end,
        // along a side or a diagonal.
        constexpr double Middle = 9.5, Reach = 8, Head = 4;
        for (int Y = 0; Y < kSide; ++Y)
            for (int X = 0; X < kSide; ++X) {
                // Distances from the centre of cell 9, which is why the hot spot is 9: X = 9 gives
                // 0 and X = 17 gives 8, the reach.
                const double DX = X + 0.5 - Middle, DY = Y + 0.5 - Middle;
                double Along = DX, Across = DY;
                if (Shape == TCursorShape::kVertical)
                    std::swap(Along, Across);
                else if (Shape != TCursorShape::kHorizontal) {
                    // Y grows downward, so the axis of kFalling is DX + DY, from top left to
                    // bottom right; that of kRising is DX - DY.
                    const double Turn = Shape == TCursorShape::kFalling ? 1 : -1;
                    Along = (DX + Turn * DY) / std::sqrt(2.0);
                    Across = (DY - Turn * DX) / std::sqrt(2.0);
                }
                const double Out = std::abs(Along), Off = std::abs(Across);
                // For a straight arrow the head is 9 cells wide at distance 4, then 7, 5 and 3 at
                // distances 5, 6 and 7.
                Inside[Y][X] = Out <= Reach &&
                               (Off <= 1.5 || (Out >= Reach - Head && Off <= Reach - Out + 0.5));
            }
        Image.HotX = Image.HotY = 9;
    }
    Image.Side = kSide * Block;
    Image.Pixels.assign(std::size_t(Image.Side) * std::size_t(Image.Side), 0);
    for (int Y = 0; Y < Image.Side; ++Y)
        for (int X = 0; X < Image.Side; ++X) {
            const int CX = X / Block, CY = Y / Block;
            bool Rim = false;
            // Looks at the cell and its eight neighbours, cut off at the grid's edge. The cell
            // itself counts as well, so the colour below is chosen by Inside first.
            for (int NY = std::max(CY - 1, 0); NY <= std::min(CY + 1, kSide - 1); ++NY)
                for (int NX = std::max(CX - 1, 0); NX <= std::min(CX + 1, kSide - 1); ++NX)
                    Rim = Rim || Inside[std::size_t(NY)][std::size_t(NX)];
            if (Inside[std::size_t(CY)][std::size_t(CX)] || Rim)
                Image.Pixels[std::size_t(Y) * std::size_t(Image.Side) + std::size_t(X)] =
                    Inside[std::size_t(CY)][std::size_t(CX)] ? 0xFFFFFFFF : 0xFF000000;
        }
    return Image;
}

} // namespace platform

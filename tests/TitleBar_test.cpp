// The frame's pieces that are the program's own: the caption's characters as UTF-8 gives them,
// the bitmap font they are drawn in, read or refused line by line, and the pointer's shapes.

#include "platform/framework/Exception.h"
#include "platform/window/TitleBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CodePoints;
using platform::ParseBitmapFont;

TEST(TitleBar, CaptionsAreReadAsUtf8AndStrayBytesAsLatin1) {
    struct TCase {
        const char* Text;
        std::vector<std::uint32_t> Codes;
    };
    const TCase Cases[] = {
        {"Ventana", {'V', 'e', 'n', 't', 'a', 'n', 'a'}},
        {"Canci\xC3\xB3n", {'C', 'a', 'n', 'c', 'i', 0xF3, 'n'}}, // two bytes: ó
        {"\xE2\x82\xAC 5", {0x20AC, ' ', '5'}},                   // three: the euro sign
        {"\xF0\x9F\x8E\xB1", {0x1F3B1}},                          // four: a billiard ball
        {"Canci\xF3n", {'C', 'a', 'n', 'c', 'i', 0xF3, 'n'}},     // ISO 8859-1's ó
        {"a\xC3", {'a', 0xC3}},                                   // cut short at the end
        {"\xE2\x82z", {0xE2, 0x82, 'z'}},                         // cut short by a letter
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(CodePoints(Case.Text), Case.Codes) << Case.Text;
}

TEST(TitleBar, AFontIsReadGlyphByGlyphAndADamagedOneIsRefusedNamingItsLine) {
    const std::string Rows = " 00 10 20 30 40 50 60 70 80 90 a0 b0 c0";
    const platform::TBitmapFont Font = ParseBitmapFont(
        "# a comment\nfont 6 13 11\n63" + Rows + "\n\n65 ff" + Rows.substr(3) + "\n", "TEST");
    EXPECT_EQ(Font.Width, 6);
    EXPECT_EQ(Font.Height, 13);
    EXPECT_EQ(Font.Ascent, 11);
    EXPECT_EQ(Font.Glyph('A').front(), 0xFF);
    EXPECT_EQ(Font.Glyph('A').back(), 0xC0);
    EXPECT_EQ(Font.Glyph('?')[1], 0x10);
    // A character the font lacks is drawn as its '?'.
    EXPECT_EQ(&Font.Glyph('B'), &Font.Glyph('?'));
    EXPECT_EQ(&Font.Glyph(0x20AC), &Font.Glyph('?'));

    struct TCase {
        std::string Text, Said;
    };
    const TCase Damaged[] = {
        {"", "line 0: a font has a size and the glyph '?'"},
        {"font 9 13 11\n", "line 1: the first line is"},
        {"font 6 13 14\n", "line 1: the first line is"},
        {"63" + Rows + "\n", "line 1: the first line is"},
        {"font 6 13 11\n63 00\n", "line 2: a glyph is its code"},
        {"font 6 13 11\n256" + Rows + "\n", "line 2: a glyph is its code"},
        {"font 6 13 11\n63" + Rows + "\n63" + Rows + "\n", "line 3: a glyph given twice"},
        {"font 6 13 11\n63" + Rows.substr(0, Rows.size() - 2) + "g0\n", "line 2: a row is"},
        {"font 6 13 11\n65" + Rows + "\n", "line 2: a font has a size and the glyph '?'"},
    };
    for (const TCase& Case : Damaged) {
        SCOPED_TRACE(Case.Text);
        try {
            ParseBitmapFont(Case.Text, "TEST");
            ADD_FAILURE() << "read as a font";
        } catch (const platform::Exception& E) {
            EXPECT_EQ(std::string(E.what()).rfind("font TEST, " + Case.Said, 0), 0u) << E.what();
        }
    }
}

// The pointer's images: each hot spot on the shape itself; the double arrows each other's turns
// and mirror images, whole at every scale, each of their pixels a block.
TEST(TitleBar, ThePointersShapesAreWholeAndPointWhereTheyAreHeld) {
    using platform::Cursor;
    using platform::TCursorShape;
    const auto Pixel = [](const platform::TCursorImage& Image, int X, int Y) {
        return Image.Pixels[std::size_t(Y) * std::size_t(Image.Side) + std::size_t(X)];
    };
    for (int Shape = 0; Shape < platform::kCursorShapes; ++Shape) {
        SCOPED_TRACE("shape " + std::to_string(Shape));
        const platform::TCursorImage One = Cursor(TCursorShape(Shape), 1);
        EXPECT_NE(Pixel(One, One.HotX, One.HotY) >> 24, 0u) << "the hot spot is off the shape";
        const platform::TCursorImage Two = Cursor(TCursorShape(Shape), 2);
        ASSERT_EQ(Two.Side, 2 * One.Side);
        EXPECT_EQ(Two.HotX, One.HotX);
        for (int Y = 0; Y < Two.Side; ++Y)
            for (int X = 0; X < Two.Side; ++X)
                ASSERT_EQ(Pixel(Two, X, Y), Pixel(One, X / 2, Y / 2)) << X << ", " << Y;
    }
    const platform::TCursorImage Across = Cursor(TCursorShape::kHorizontal, 1),
                                 Up = Cursor(TCursorShape::kVertical, 1),
                                 Falling = Cursor(TCursorShape::kFalling, 1),
                                 Rising = Cursor(TCursorShape::kRising, 1);
    const int Last = 2 * Across.HotX; // the double arrows are symmetric about the hot spot
    for (int Y = 0; Y <= Last; ++Y)
        for (int X = 0; X <= Last; ++X) {
            EXPECT_EQ(Pixel(Across, X, Y), Pixel(Up, Y, X)) << X << ", " << Y;
            EXPECT_EQ(Pixel(Across, X, Y), Pixel(Across, Last - X, Y)) << X << ", " << Y;
            EXPECT_EQ(Pixel(Falling, X, Y), Pixel(Rising, Last - X, Y)) << X << ", " << Y;
            EXPECT_EQ(Pixel(Falling, X, Y), Pixel(Falling, Y, X)) << X << ", " << Y;
        }
}

} // namespace

#include "platform/Exception.h"
#include "platform/Image.h"
#include "platform/Raster.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using platform::DrawIcon;
using platform::ParseIcon;
using platform::TIcon;
using platform::TImage;

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

std::uint32_t Opaque(platform::TColor Color) {
    return 0xFF000000u | platform::SwapRedBlue(Color);
}

std::uint32_t At(const TImage& Image, int X, int Y) {
    if (X < 0 || Y < 0 || X >= Image.Width || Y >= Image.Height)
        return 0;
    return Image.Pixels[std::size_t(Y * Image.Width + X)];
}

TIcon MainIcon() {
    return ParseIcon(platform::FindResource("MAINICON"), "MAINICON");
}

} // namespace

// Every size the icon is installed or offered in: four balls on nothing, each outlined in black
// around its colour and shine, and no outline pixel standing out alone from the rim.
TEST(Icon, TheMainIconIsDrawnForEverySize) {
    const TIcon Icon = MainIcon();
    ASSERT_EQ(Icon.Balls.size(), 4u);
    std::set<std::uint32_t> Allowed = {0, kOpaqueBlack};
    for (const platform::TIconBall& Ball : Icon.Balls)
        Allowed.insert({Opaque(Ball.Color), Opaque(Ball.Shine)});
    for (int Size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(std::to_string(Size) + " px");
        const TImage Image = DrawIcon(Icon, Size);
        ASSERT_EQ(Image.Width, Size);
        ASSERT_EQ(Image.Height, Size);
        ASSERT_EQ(Image.Pixels.size(), std::size_t(Size * Size));
        for (const platform::TIconBall& Ball : Icon.Balls) {
            const int X = (Ball.Left + Ball.Right) * Size / (2 * Icon.Units);
            const int Y = (Ball.Top + Ball.Bottom) * Size / (2 * Icon.Units);
            EXPECT_EQ(At(Image, X, Y), Opaque(Ball.Color)) << "the middle of a ball";
            int Left = X;
            while (At(Image, Left - 1, Y) != 0)
                --Left;
            EXPECT_EQ(At(Image, Left, Y), kOpaqueBlack) << "a ball's outline";
        }
        EXPECT_EQ(At(Image, 0, Size - 1), 0u) << "a corner";
        for (int Y = 0; Y < Size; ++Y)
            for (int X = 0; X < Size; ++X) {
                const std::uint32_t Pixel = At(Image, X, Y);
                ASSERT_TRUE(Allowed.contains(Pixel)) << X << "," << Y << ": " << std::hex << Pixel;
                const int Open = (At(Image, X - 1, Y) == 0) + (At(Image, X + 1, Y) == 0) +
                                 (At(Image, X, Y - 1) == 0) + (At(Image, X, Y + 1) == 0);
                ASSERT_TRUE(Pixel == 0 || Open < 3) << X << "," << Y << " stands out";
            }
    }
}

// A ball is the canvas's own ellipse, placed and sized to the scale: here 10 units drawn at 20
// pixels, too small for a shine.
TEST(Icon, ABallIsTheCanvasEllipseAtTheScale) {
    const TIcon Icon = ParseIcon("icon 10\n ball 2 1 7 6 #FF8000 #FFFFFF\nend\n", "test");
    const TImage Image = DrawIcon(Icon, 20);
    const auto Rows = platform::EllipseRows(10, 10);
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 20; ++X) {
            std::uint32_t Want = 0;
            if (Y >= 2 && Y < 12 && X >= 4 && X < 14) {
                const platform::TEllipseRow& Row = Rows[std::size_t(Y - 2)];
                const int I = X - 4;
                if (I >= Row.InnerLeft && I < Row.InnerRight)
                    Want = 0xFFFF8000u;
                else if (I >= Row.Left && I < Row.Right)
                    Want = kOpaqueBlack;
            }
            ASSERT_EQ(At(Image, X, Y), Want) << X << "," << Y;
        }
    EXPECT_THROW(DrawIcon(Icon, 0), platform::Exception);
    EXPECT_THROW(DrawIcon(Icon, 4097), platform::Exception);
}

TEST(Icon, TheScalableOneHasEveryBallAndItsShine) {
    const std::string Svg = platform::IconSvg(MainIcon());
    EXPECT_EQ(Svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
                        "viewBox=\"0 0 64 64\">\n",
                        0),
              0u);
    std::size_t Ellipses = 0;
    for (std::size_t At = Svg.find("<ellipse "); At != std::string::npos;
         At = Svg.find("<ellipse ", At + 1))
        ++Ellipses;
    EXPECT_EQ(Ellipses, 8u);
    // The first ball, 2 2 34 34: its outline's centre line half a unit inside the box.
    EXPECT_NE(Svg.find("<ellipse cx=\"18\" cy=\"18\" rx=\"15.5\" ry=\"15.5\" fill=\"#E02020\" "
                       "stroke=\"#000000\" stroke-width=\"1\"/>"),
              std::string::npos);
    for (const char* Colour :
         {"#FF9090", "#F0C000", "#FFF080", "#20A040", "#90E0A0", "#2050E0", "#90B0FF"})
        EXPECT_NE(Svg.find(std::string("fill=\"") + Colour + "\""), std::string::npos) << Colour;
    EXPECT_EQ(Svg.substr(Svg.size() - 7), "</svg>\n");
}

TEST(Icon, ADamagedIconIsAClearError) {
    for (const char* Text : {
             "",
             "ball 1 1 2 2 #000000 #FFFFFF\n",
             "icon\n",
             "icon 0\nball 0 0 1 1 #000000 #FFFFFF\nend\n",
             "icon 5000\nball 0 0 1 1 #000000 #FFFFFF\nend\n",
             "icon 64\nend\n",
             "icon 64\nball 3 3 35 35 #E02020\nend\n",
             "icon 64\nball 35 3 3 35 #E02020 #FF9090\nend\n",
             "icon 64\nball 3 3 3 35 #E02020 #FF9090\nend\n",
             "icon 64\nball 3 3 65 35 #E02020 #FF9090\nend\n",
             "icon 64\nball -3 3 35 35 #E02020 #FF9090\nend\n",
             "icon 64\nball 3 3 35 35 #E0202 #FF9090\nend\n",
             "icon 64\nball 3 3 35 35 mauve #FF9090\nend\n",
             "icon 64\nsquare 3 3 35 35 #E02020 #FF9090\nend\n",
             "icon 64\nball 3 3 35 35 #E02020 #FF9090\n",
             "icon 64\nball 3 3 35 35 #E02020 #FF9090\nend\nball 1 1 2 2 white white\n",
         }) {
        SCOPED_TRACE(Text);
        EXPECT_THROW(ParseIcon(Text, "test"), platform::Exception);
    }
}

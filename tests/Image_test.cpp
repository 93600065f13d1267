#include "platform/draw/Image.h"
#include "platform/draw/Raster.h"
#include "platform/framework/Exception.h"
#include "platform/resources/Resources.h"
#include "tools/IconSvg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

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

// The largest of a pixel's red, green and blue.
std::uint32_t MaxChannel(std::uint32_t Pixel) {
    return std::max({Pixel >> 16 & 0xFF, Pixel >> 8 & 0xFF, Pixel & 0xFF});
}

// Roughly how far a point is outside a ball's rim, negative inside, in units: exact for a round
// ball.
double RimDistance(const platform::TIconBall& Ball, double X, double Y) {
    const double RX = (Ball.Right - Ball.Left) / 2.0, RY = (Ball.Bottom - Ball.Top) / 2.0;
    const double DX = (X - Ball.Left - RX) / RX, DY = (Y - Ball.Top - RY) / RY;
    return (std::sqrt(DX * DX + DY * DY) - 1) * std::min(RX, RY);
}

TIcon MainIcon() {
    return ParseIcon(platform::FindResource("MAINICON"), "MAINICON");
}

} // namespace

// Every size the icon is installed or offered in: four balls on nothing, each outlined in black
// around its colour. Below the smooth sizes every pixel is one of the balls' colours or nothing,
// and no outline pixel stands out alone from the rim.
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
        const bool Crisp = Size < platform::kSmoothIconSize;
        for (const platform::TIconBall& Ball : Icon.Balls) {
            const int X = (Ball.Left + Ball.Right) * Size / (2 * Icon.Units);
            const int Y = (Ball.Top + Ball.Bottom) * Size / (2 * Icon.Units);
            EXPECT_EQ(At(Image, X, Y), Opaque(Ball.Color)) << "the middle of a ball";
            int Left = X;
            while (At(Image, Left - 1, Y) != 0)
                --Left;
            if (Crisp)
                EXPECT_EQ(At(Image, Left, Y), kOpaqueBlack) << "a ball's outline";
            else
                EXPECT_LT(MaxChannel(At(Image, Left, Y)), 0x40u) << "a ball's outline";
        }
        EXPECT_EQ(At(Image, 0, Size - 1), 0u) << "a corner";
        if (!Crisp)
            continue;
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

// Where the icon is partly transparent: nowhere below the smooth sizes, and from there on only
// on the balls' rims, which it is all round. Deeper inside a ball it is opaque, further out
// transparent, at every size.
TEST(Icon, FromTheSmoothSizesOnTheRimsArePartlyTransparent) {
    const TIcon Icon = MainIcon();
    for (int Size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(std::to_string(Size) + " px");
        const bool Smooth = Size >= platform::kSmoothIconSize;
        const TImage Image = DrawIcon(Icon, Size);
        const double Pixel = double(Icon.Units) / Size; // in units
        int Partial = 0;
        std::vector<int> PartialOnRim(Icon.Balls.size(), 0);
        for (int Y = 0; Y < Size; ++Y)
            for (int X = 0; X < Size; ++X) {
                const std::uint32_t Alpha = At(Image, X, Y) >> 24;
                // How far the pixel's middle is from the nearest ball's rim, in pixels, and
                // whether it is inside that ball.
                double Nearest = 1e9;
                std::size_t Which = 0;
                for (std::size_t I = 0; I < Icon.Balls.size(); ++I) {
                    const double Distance =
                        RimDistance(Icon.Balls[I], (X + 0.5) * Pixel, (Y + 0.5) * Pixel) / Pixel;
                    if (std::abs(Distance) < std::abs(Nearest)) {
                        Nearest = Distance;
                        Which = I;
                    }
                }
                if (Nearest < -1.5)
                    ASSERT_EQ(Alpha, 0xFFu) << X << "," << Y << " inside a ball";
                else if (Nearest > 1.5)
                    ASSERT_EQ(Alpha, 0u) << X << "," << Y << " outside every ball";
                else if (Alpha != 0 && Alpha != 0xFF) {
                    ++Partial;
                    ++PartialOnRim[Which];
                }
            }
        if (!Smooth) {
            EXPECT_EQ(Partial, 0);
            continue;
        }
        for (std::size_t I = 0; I < Icon.Balls.size(); ++I) {
            // Partly covered pixels on at least half the ball's circumference in pixels.
            const platform::TIconBall& Ball = Icon.Balls[I];
            const double Circumference = 3.14159 * (Ball.Right - Ball.Left) / Pixel;
            EXPECT_GT(PartialOnRim[I], Circumference / 2) << "ball " << I;
        }
    }
}

// The outline is one pixel while that is more than a unit, then one unit: weighed along the row
// through each ball's middle, from its left rim in to where it is the ball's colour.
TEST(Icon, TheOutlineIsOnePixelOrOneUnitWhicheverIsMore) {
    const TIcon Icon = MainIcon();
    const struct {
        int Size;
        double Outline; // pixels
    } Cases[] = {{16, 1}, {32, 1}, {48, 1}, {64, 1}, {128, 2}, {256, 4}};
    for (const auto& Case : Cases) {
        const TImage Image = DrawIcon(Icon, Case.Size);
        for (const platform::TIconBall& Ball : Icon.Balls) {
            SCOPED_TRACE(std::to_string(Case.Size) + " px, the ball at " +
                         std::to_string(Ball.Left) + "," + std::to_string(Ball.Top));
            const int Y = (Ball.Top + Ball.Bottom) * Case.Size / (2 * Icon.Units);
            const double Full = MaxChannel(Opaque(Ball.Color));
            double Black = 0; // how much of the row's pixels is outline
            for (int X = Ball.Left * Case.Size / Icon.Units;
                 X < (Ball.Left + Ball.Right) * Case.Size / (2 * Icon.Units); ++X) {
                const std::uint32_t Pixel = At(Image, X, Y);
                Black += (Pixel >> 24) / 255.0 * std::max(0.0, 1 - MaxChannel(Pixel) / Full);
            }
            EXPECT_NEAR(Black, Case.Outline, 0.25);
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
    const std::string Svg = IconSvg(MainIcon());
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

// The SVG, rendered at the largest size installed, is that size's picture: the same balls, the
// same outline weight, the same shine. Rendered here as a renderer would, from its ellipses,
// each pixel covered by 8 x 8 samples; the two differ only where an edge falls a sample apart.
TEST(Icon, TheScalableOneLooksAsTheLargestPicture) {
    constexpr int kSize = 256, kSamples = 8;
    const TIcon Icon = MainIcon();
    const std::string Svg = IconSvg(Icon);
    struct TShape {
        double CX, CY, RX, RY, Stroke;
        std::uint32_t Fill;
    };
    std::vector<TShape> Shapes;
    for (std::size_t At = Svg.find("<ellipse "); At != std::string::npos;
         At = Svg.find("<ellipse ", At + 1)) {
        const std::string Element = Svg.substr(At, Svg.find("/>", At) - At);
        const auto Attribute = [&](const std::string& Name) {
            const std::size_t From = Element.find(" " + Name + "=\"");
            if (From == std::string::npos)
                return std::string();
            const std::size_t Value = From + Name.size() + 3;
            return Element.substr(Value, Element.find('"', Value) - Value);
        };
        const std::string Stroke = Attribute("stroke");
        ASSERT_TRUE(Stroke == "none" || Stroke == "#000000") << Element;
        ASSERT_EQ(Attribute("fill").size(), 7u) << Element;
        Shapes.push_back(
            {std::stod(Attribute("cx")), std::stod(Attribute("cy")), std::stod(Attribute("rx")),
             std::stod(Attribute("ry")),
             Stroke == "none" ? 0.0 : std::stod(Attribute("stroke-width")),
             0xFF000000u | std::uint32_t(std::stoul(Attribute("fill").substr(1), nullptr, 16))});
    }
    ASSERT_EQ(Shapes.size(), 2 * Icon.Balls.size());
    const auto Inside = [](const TShape& S, double Grow, double X, double Y) {
        const double DX = (X - S.CX) / (S.RX + Grow), DY = (Y - S.CY) / (S.RY + Grow);
        return DX * DX + DY * DY <= 1;
    };

    const TImage Image = DrawIcon(Icon, kSize);
    const double Unit = double(Icon.Units) / kSize;
    double Difference = 0; // premultiplied, summed over the channels and pixels, 0 to 1 each
    for (int Y = 0; Y < kSize; ++Y)
        for (int X = 0; X < kSize; ++X) {
            double Rendered[4] = {}; // premultiplied alpha, red, green, blue
            for (int SY = 0; SY < kSamples; ++SY)
                for (int SX = 0; SX < kSamples; ++SX) {
                    const double UX = (X + (SX + 0.5) / kSamples) * Unit;
                    const double UY = (Y + (SY + 0.5) / kSamples) * Unit;
                    std::uint32_t Colour = 0;
                    for (const TShape& S : Shapes)
                        if (Inside(S, S.Stroke / 2, UX, UY))
                            Colour = Inside(S, -S.Stroke / 2, UX, UY) ? S.Fill : kOpaqueBlack;
                    for (int C = 0; C < 4; ++C)
                        Rendered[C] += (Colour >> (24 - 8 * C) & 0xFF) / 255.0 *
                                       (C == 0 ? 1 : (Colour >> 24) / 255.0);
                }
            const std::uint32_t Drawn = At(Image, X, Y);
            for (int C = 0; C < 4; ++C) {
                const double Mine =
                    (Drawn >> (24 - 8 * C) & 0xFF) / 255.0 * (C == 0 ? 1 : (Drawn >> 24) / 255.0);
                Difference += std::abs(Mine - Rendered[C] / (kSamples * kSamples));
            }
        }
    // As a share of what the balls' rims amount to: under a tenth of a pixel all along them.
    double Rims = 0;
    for (const platform::TIconBall& Ball : Icon.Balls)
        Rims += 3.14159 * (Ball.Right - Ball.Left) / Unit;
    EXPECT_LT(Difference / 4 / Rims, 0.1);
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

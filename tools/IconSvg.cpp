/*
 * Builds the SVG as one string: a header whose view box is the icon's own units, so ball
 * coordinates go in unscaled, then two ellipses a ball.
 */
#include "IconSvg.h"

#include <cstdio>

std::string IconSvg(const platform::TIcon& Icon) {
    // SwapRedBlue puts red first, as SVG reads it; the eight chars hold "#", six digits and the
    // terminator.
    const auto Hex = [](platform::TColor Color) {
        char Text[8];
        std::snprintf(Text, sizeof Text, "#%06X", unsigned(platform::SwapRedBlue(Color)));
        return std::string(Text);
    };
    const auto Number = [](double Value) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%g", Value);
        return std::string(Text);
    };
    // The ellipse inscribed in a box, less Inset all round.
    const auto Ellipse = [&](double L, double T, double R, double B, double Inset,
                             const std::string& Rest) {
        // A box from 2 to 12 with Inset 0.5 gives centre 7 and radius 4.5.
        return "  <ellipse cx=\"" + Number((L + R) / 2) + "\" cy=\"" + Number((T + B) / 2) +
               "\" rx=\"" + Number((R - L) / 2 - Inset) + "\" ry=\"" + Number((B - T) / 2 - Inset) +
               "\" " + Rest + "/>\n";
    };
    const std::string Side = std::to_string(Icon.Units);
    std::string Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Side + "\" height=\"" +
                      Side + "\" viewBox=\"0 0 " + Side + " " + Side + "\">\n";
    // SVG paints in document order: later balls cover earlier ones, and each shine must follow its
    // own ball.
    for (const platform::TIconBall& Ball : Icon.Balls) {
        // Doubles, so the shine's fractions survive: W = 12 puts its left edge 2.4 in.
        const double W = Ball.Right - Ball.Left, H = Ball.Bottom - Ball.Top;
        // The outline's centre line half a unit inside the box, so that it stays within it as
        // the raster's does.
        Svg += Ellipse(Ball.Left, Ball.Top, Ball.Right, Ball.Bottom, 0.5,
                       "fill=\"" + Hex(Ball.Color) + "\" stroke=\"#000000\" stroke-width=\"1\"");
        Svg +=
            Ellipse(Ball.Left + W / 5, Ball.Top + H / 6, Ball.Left + W / 2, Ball.Top + H * 9 / 20,
                    0, "fill=\"" + Hex(Ball.Shine) + "\" stroke=\"none\"");
    }
    return Svg + "</svg>\n";
}

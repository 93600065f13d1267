#include "Image.h"

#include "Surface.h"
#include "platform/framework/Canvas.h"
#include "platform/framework/Exception.h"
#include "platform/resources/LineReader.h"

#include <algorithm>
#include <mutex>

namespace platform {

TIcon ParseIcon(std::string_view Text, std::string_view Source) {
    TLineReader In(Text, "icon " + std::string(Source));
    if (!In.NextLine())
        In.Fail("the icon is empty");
    if (In.Keyword() != "icon")
        In.Fail("expected \"icon <units>\"");
    In.Arguments(1);
    TIcon Icon{In.SizeAt(1), {}};
    if (Icon.Units < 1 || Icon.Units > 4096)
        In.Fail("an icon is 1 to 4096 units a side");
    while (In.NextInBlock("the icon")) {
        const std::string Key = In.Keyword();
        if (Key != "ball")
            In.Fail("unknown icon statement \"" + Key + "\"");
        In.Arguments(6);
        const TIconBall Ball{In.SizeAt(1), In.SizeAt(2),  In.SizeAt(3),
                             In.SizeAt(4), In.ColorAt(5), In.ColorAt(6)};
        if (Ball.Left >= Ball.Right || Ball.Top >= Ball.Bottom || Ball.Right > Icon.Units ||
            Ball.Bottom > Icon.Units)
            In.Fail("a ball's box must be left top right bottom, within the icon");
        Icon.Balls.push_back(Ball);
    }
    if (Icon.Balls.empty())
        In.Fail("the icon has no ball");
    if (In.NextLine())
        In.Fail("text after the icon's \"end\"");
    return Icon;
}

namespace {

// How an icon of so many units is drawn at a size: below 64 pixels each pixel is one of the
// canvas's, as crisp as the window's balls. From 64 on the icon is drawn Sub times as large and
// each pixel is the mean of Sub x Sub samples, so that its edges are smooth and partly
// transparent, and the outline is one unit thick, as the SVG's stroke is. (Past 1024 pixels,
// where a pixel is too small to see, fewer samples.)
struct TIconGrid {
    TIconGrid(const TIcon& Icon, int Size)
        : Units(Icon.Units), Smooth(Size >= kSmoothIconSize),
          Sub(Smooth ? std::clamp(2048 / Size, 1, 8) : 1), Side(Size * Sub),
          Outline(std::max(Sub, Scale(1))) {}

    // Units as samples.
    int Scale(int Length) const { return (Length * Side + Units / 2) / Units; }

    int Units;
    bool Smooth;
    int Sub;  // samples a side to a pixel
    int Side; // samples a side to the icon
    int Outline;
};

// The balls over Sub rows of samples from Top on, on Background.
void DrawRow(const TIcon& Icon, const TIconGrid& Grid, TCanvas& Canvas, TSurface& Surface,
             TColor Background, int Top) {
    std::scoped_lock Lock(Canvas);
    for (int Y = 0; Y < Grid.Sub; ++Y)
        Surface.FillSpan(Y, 0, Grid.Side, ToPixel(Background));
    for (const TIconBall& Ball : Icon.Balls) {
        // Place and size scaled apart, so that a round ball stays round at every size.
        const int L = Grid.Scale(Ball.Left), T = Grid.Scale(Ball.Top) - Top;
        const int W = Grid.Scale(Ball.Right - Ball.Left), H = Grid.Scale(Ball.Bottom - Ball.Top);
        if (T >= Grid.Sub || T + H <= 0)
            continue; // not in this row
        if (!Grid.Smooth) {
            // The canvas's own one-pixel outline around the colour.
            Canvas.Pen.SetColor(clBlack);
            Canvas.Brush.SetColor(Ball.Color);
            Canvas.Ellipse(L, T, L + W, T + H);
        } else {
            // A black ball, and the colour over it less the outline all round.
            const int O = Grid.Outline;
            Canvas.Pen.SetColor(clBlack);
            Canvas.Brush.SetColor(clBlack);
            Canvas.Ellipse(L, T, L + W, T + H);
            Canvas.Pen.SetColor(Ball.Color);
            Canvas.Brush.SetColor(Ball.Color);
            Canvas.Ellipse(L + O, T + O, L + W - O, T + H - O);
        }
        if (W < 16 * Grid.Sub || H < 16 * Grid.Sub)
            continue;
        Canvas.Pen.SetColor(Ball.Shine);
        Canvas.Brush.SetColor(Ball.Shine);
        Canvas.Ellipse(L + W / 5, T + H / 6, L + W / 2, T + H * 9 / 20);
    }
}

// Pixel X of a row drawn on white and on black: the colour where any ball is, weighted by how
// much of the pixel the balls cover. A sample no ball painted differs between the two.
std::uint32_t Pixel(const TSurface& OnWhite, const TSurface& OnBlack, int Sub, int X) {
    int Covered = 0, Red = 0, Green = 0, Blue = 0;
    for (int SY = 0; SY < Sub; ++SY)
        for (int SX = X * Sub; SX < (X + 1) * Sub; ++SX) {
            const std::uint32_t Sample = OnWhite.Row(SY)[SX]; // 0xRRGGBB
            if (Sample != OnBlack.Row(SY)[SX])
                continue;
            ++Covered;
            Red += int(Sample >> 16 & 0xFF);
            Green += int(Sample >> 8 & 0xFF);
            Blue += int(Sample & 0xFF);
        }
    if (Covered == 0)
        return 0;
    const auto Mean = [&](int Sum) { return std::uint32_t((Sum + Covered / 2) / Covered); };
    const int Samples = Sub * Sub;
    const std::uint32_t Alpha = std::uint32_t((Covered * 255 + Samples / 2) / Samples);
    return Alpha << 24 | Mean(Red) << 16 | Mean(Green) << 8 | Mean(Blue);
}

} // namespace

TImage DrawIcon(const TIcon& Icon, int Size) {
    if (Icon.Units < 1 || Size < 1 || Size > 4096)
        throw Exception("an icon is drawn 1 to 4096 pixels a side");
    const TIconGrid Grid(Icon, Size);
    // Drawn a row of pixels at a time, Sub rows of samples, so that even a large icon takes
    // little memory; and twice, on white and on black, to tell where the balls are.
    TSurface OnWhite(Grid.Side, Grid.Sub, clWhite), OnBlack(Grid.Side, Grid.Sub, clBlack);
    TCanvas WhiteCanvas(OnWhite), BlackCanvas(OnBlack);
    TImage Image{Size, Size, {}};
    Image.Pixels.reserve(std::size_t(Size) * std::size_t(Size));
    for (int Y = 0; Y < Size; ++Y) {
        DrawRow(Icon, Grid, WhiteCanvas, OnWhite, clWhite, Y * Grid.Sub);
        DrawRow(Icon, Grid, BlackCanvas, OnBlack, clBlack, Y * Grid.Sub);
        for (int X = 0; X < Size; ++X)
            Image.Pixels.push_back(Pixel(OnWhite, OnBlack, Grid.Sub, X));
    }
    return Image;
}

} // namespace platform

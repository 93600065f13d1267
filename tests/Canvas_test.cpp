/*
 * Checks how ellipses land on a surface, pixel by pixel. A small helper paints one ellipse through
 * a canvas, and the tests then read the surface back: against hand-drawn text pictures, against
 * general rules for an outline and its fill, or against a second surface on which the same shape
 * was drawn under easier conditions. Others look at the damage the surface collected and how often
 * its listener was called. Most surfaces start white and the usual pen and brush are not white, so
 * an unpainted pixel can be told from a painted one.
 */
#include "platform/draw/Surface.h"
#include "platform/framework/Canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using platform::clBlack;
using platform::clWhite;
using platform::TCanvas;
using platform::TColor;
using platform::TRect;
using platform::TSurface;

namespace {

// Must differ from both clWhite and clBlack, or the fill could not be told from the background or
// the outline.
constexpr TColor kRed = 0x0000FF;

// The surface as text: '.' white, '#' black (the pen), 'o' red (the brush), '?' anything else.
std::vector<std::string> Picture(const TSurface& Surface) {
    std::vector<std::string> Rows;
    for (int Y = 0; Y < Surface.Height(); ++Y) {
        std::string Row;
        for (int X = 0; X < Surface.Width(); ++X) {
            const TColor C = Surface.Pixel(X, Y);
            Row += C == clWhite ? '.' : C == clBlack ? '#' : C == kRed ? 'o' : '?';
        }
        Rows.push_back(Row);
    }
    return Rows;
}

// Each call makes its own canvas, so no colour or earlier ellipse carries over from one call to
// the next. The lock covers the colours and the ellipse together, and is released before the
// canvas goes. Right and Bottom are exclusive: {1, 1, 3, 3} paints columns and rows 1 and 2.
void Draw(TSurface& Surface, TRect Rect, TColor Pen = clBlack, TColor Brush = kRed) {
    TCanvas Canvas(Surface);
    std::scoped_lock Lock(Canvas);
    Canvas.Pen.SetColor(Pen);
    Canvas.Brush.SetColor(Brush);
    Canvas.Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

struct TPictureCase {
    const char* Name;
    int Width, Height;
    TRect Rect;
    // Needs Height strings of Width characters each, since it is compared whole with what Picture
    // returns.
    std::vector<std::string> Expected;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of TPictureCase; a
// failure then prints the name of the case.
void PrintTo(const TPictureCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class EllipsePicture : public testing::TestWithParam<TPictureCase> {};

TEST_P(EllipsePicture, DrawsExactlyThesePixels) {
    const TPictureCase& Case = GetParam();
    TSurface Surface(Case.Width, Case.Height, clWhite);
    Draw(Surface, Case.Rect);
    EXPECT_EQ(Picture(Surface), Case.Expected);
}

// The radius 3 disc, shared by the cases that give the same box with its corners swapped: the
// order of the corners must not change a pixel.
const std::vector<std::string> kSixBySix = {"..##..", ".#oo#.", "#oooo#",
                                            "#oooo#", ".#oo#.", "..##.."};

// The clipped cases are pieces of kSixBySix. With {-3, -3, 3, 3} the surface's pixel (0, 0) is the
// shape's (3, 3), so the first row is the end of "#oooo#" from column 3, "oo#", then one white
// pixel. The names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EllipsePicture,
    testing::Values(
        TPictureCase{"Radius1IsAllOutline", 4, 4, {1, 1, 3, 3}, {"....", ".##.", ".##.", "...."}},
        TPictureCase{"Radius2", 4, 4, {0, 0, 4, 4}, {".##.", "#oo#", "#oo#", ".##."}},
        TPictureCase{"Radius3", 6, 6, {0, 0, 6, 6}, kSixBySix},
        TPictureCase{"CornersInAnyOrder", 6, 6, {6, 6, 0, 0}, kSixBySix},
        TPictureCase{"MixedCorners", 6, 6, {6, 0, 0, 6}, kSixBySix},
        TPictureCase{"ClippedAtTopLeft", 4, 4, {-3, -3, 3, 3}, {"oo#.", "o#..", "#...", "...."}},
        TPictureCase{"ClippedAtBottomRight", 4, 4, {1, 1, 7, 7}, {"....", "...#", "..#o", ".#oo"}},
        TPictureCase{"OneColumnWide", 4, 4, {2, 0, 3, 4}, {"..#.", "..#.", "..#.", "..#."}},
        TPictureCase{"OnePixelIsNothing", 3, 3, {1, 1, 2, 2}, {"...", "...", "..."}},
        TPictureCase{"TallAndNarrow",
                     3,
                     10,
                     {0, 0, 3, 10},
                     {"...", ".#.", "#o#", "#o#", "#o#", "#o#", "#o#", "#o#", ".#.", "..."}},
        TPictureCase{"Flat", 6, 3, {0, 1, 6, 3}, {"......", "######", "######"}},
        TPictureCase{"EmptyWidth", 4, 4, {1, 1, 1, 4}, {"....", "....", "....", "...."}},
        TPictureCase{"EmptyHeight", 4, 4, {0, 2, 4, 2}, {"....", "....", "....", "...."}},
        TPictureCase{"WhollyOutside", 4, 4, {4, 0, 8, 4}, {"....", "....", "....", "...."}}),
    [](const testing::TestParamInfo<TPictureCase>& Info) { return Info.param.Name; });

// Every painted pixel is outline or inside; a pixel beside an unpainted one is outline, so the
// outline is closed; nothing outside the box changes. (The exact shape is EllipseRows'.)
TEST(Ellipse, OutlinesAndFillsEveryRadiusWithinItsBox) {
    // The radii 1 to 40 are those the recipe in Balls.h can give a ball. The largest box ends
    // before column 87 and row 91, so nothing is clipped here.
    for (int R = 1; R <= 40; ++R) {
        SCOPED_TRACE("radius " + std::to_string(R));
        TSurface Surface(100, 100, clWhite);
        const int X = 7, Y = 11;
        Draw(Surface, {X, Y, X + 2 * R, Y + 2 * R});
        const auto CoveredAt = [&](int PX, int PY) {
            return PX >= 0 && PY >= 0 && PX < 100 && PY < 100 && Surface.Pixel(PX, PY) != clWhite;
        };
        for (int PY = 0; PY < 100; ++PY)
            for (int PX = 0; PX < 100; ++PX) {
                const TColor C = Surface.Pixel(PX, PY);
                const bool InBox = PX >= X && PX < X + 2 * R && PY >= Y && PY < Y + 2 * R;
                if (!InBox) {
                    ASSERT_EQ(C, clWhite) << PX << "," << PY;
                    continue;
                }
                if (C == clWhite)
                    continue;
                // Only the four direct neighbours count, not the diagonal ones. In the radius 2
                // picture, pixel (1, 1) touches white at (0, 0) alone, so it may be red.
                const bool Rim = !CoveredAt(PX - 1, PY) || !CoveredAt(PX + 1, PY) ||
                                 !CoveredAt(PX, PY - 1) || !CoveredAt(PX, PY + 1);
                if (Rim) {
                    ASSERT_EQ(C, clBlack) << PX << "," << PY;
                } else {
                    ASSERT_TRUE(C == clBlack || C == kRed) << PX << "," << PY;
                }
            }
        // The disc reaches all four sides of its box.
        for (int I = 0; I < 2 * R; ++I) {
            // The middle column and the middle row must be painted from one side of the box to the
            // other, with no gap.
            EXPECT_TRUE(CoveredAt(X + R, Y + I) && CoveredAt(X + I, Y + R)) << I;
        }
        EXPECT_TRUE(CoveredAt(X, Y + R) && CoveredAt(X + 2 * R - 1, Y + R));
        EXPECT_TRUE(CoveredAt(X + R, Y) && CoveredAt(X + R, Y + 2 * R - 1));

        // The same ellipse in the background colour leaves the surface as it was.
        Draw(Surface, {X, Y, X + 2 * R, Y + 2 * R}, clWhite, clWhite);
        // Holds only if the shape depends on the box and not on the colours: a pixel the second
        // drawing missed would stay black or red.
        for (int PY = 0; PY < 100; ++PY)
            for (int PX = 0; PX < 100; ++PX)
                ASSERT_EQ(Surface.Pixel(PX, PY), clWhite) << PX << "," << PY;
    }
}

// Drawing partly outside the surface gives the same pixels as drawing the whole ellipse on a
// larger surface and cutting the window out of it.
TEST(Ellipse, ClippingKeepsTheShape) {
    const int W = 23, H = 17, Margin = 40;
    // The steps take the box from beyond the left and top edges to beyond the right and bottom
    // ones, with all kinds of partial overlap between. The margin moves the cut away from the
    // edge: a box at Left -35 starts at column 5 of the large surface.
    for (int Left = -35; Left <= W + 5; Left += 3)
        for (int Top = -30; Top <= H + 5; Top += 4)
            for (auto [BoxW, BoxH] : {std::pair{9, 9}, {30, 12}, {5, 40}}) {
                SCOPED_TRACE(std::to_string(Left) + "," + std::to_string(Top) + " " +
                             std::to_string(BoxW) + "x" + std::to_string(BoxH));
                TSurface Small(W, H, clWhite);
                TSurface Large(W + 2 * Margin, H + 2 * Margin, clWhite);
                Draw(Small, {Left, Top, Left + BoxW, Top + BoxH});
                Draw(Large,
                     {Left + Margin, Top + Margin, Left + Margin + BoxW, Top + Margin + BoxH});
                for (int Y = 0; Y < H; ++Y)
                    for (int X = 0; X < W; ++X)
                        ASSERT_EQ(Small.Pixel(X, Y), Large.Pixel(X + Margin, Y + Margin))
                            << X << "," << Y;
            }
}

// Rectangles a caller should never pass still stay inside the surface (the suite also runs
// under AddressSanitizer), and the background colour at the same place undoes them.
TEST(Ellipse, HostileRectanglesNeverWriteOutsideTheSurface) {
    // The first boxes are wider than an int can hold: INT_MAX - INT_MIN is 4294967295. Others
    // touch an edge, miss the surface by one pixel, or are empty.
    const std::vector<TRect> Rects = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                      {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
                                      {INT_MIN, 5, INT_MAX, 6},
                                      {5, INT_MIN, 6, INT_MAX},
                                      {INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX},
                                      {INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1},
                                      {-5, -5, 5, 5},
                                      {30, 20, 50, 40},
                                      {-100, -100, -50, -50},
                                      {0, 0, 37, 23},
                                      {36, 22, 37, 23},
                                      {37, 23, 38, 24},
                                      {0, 0, 0, 0},
                                      {-1, -1, 0, 0},
                                      {INT_MIN, INT_MIN, 3, 3},
                                      {20, 10, INT_MAX, INT_MAX}};
    // On the sizes with a zero side there is no pixel to compare, so the damage bounds and the
    // drawing itself are what is tested.
    for (auto [W, H] : {std::pair{37, 23}, {1, 1}, {0, 0}, {0, 5}, {5, 0}})
        for (const TRect& Rect : Rects) {
            SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " rect " +
                         std::to_string(Rect.Left) + "," + std::to_string(Rect.Top) + "," +
                         std::to_string(Rect.Right) + "," + std::to_string(Rect.Bottom));
            TSurface Surface(W, H, clWhite);
            Draw(Surface, Rect);
            // Damage has to be clipped like the pixels, with Right and Bottom exclusive and so
            // allowed to equal W and H.
            for (const TRect& Damage : Surface.Damage().Rects()) {
                EXPECT_GE(Damage.Left, 0);
                EXPECT_GE(Damage.Top, 0);
                EXPECT_LE(Damage.Right, W);
                EXPECT_LE(Damage.Bottom, H);
            }
            Draw(Surface, Rect, clWhite, clWhite);
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X)
                    ASSERT_EQ(Surface.Pixel(X, Y), clWhite);
        }
}

TEST(Ellipse, ReportsWhatItChangedAndWakesThePresenterOnce) {
    TSurface Surface(50, 50, clWhite);
    int Wakes = 0;
    Surface.SetDamageListener([&] { ++Wakes; });
    Draw(Surface, {-4, 10, 6, 20});
    Draw(Surface, {2, 12, 8, 18});
    // The second ellipse comes while the first one's damage is still pending, so it must not call
    // the listener again.
    EXPECT_EQ(Wakes, 1);
    ASSERT_EQ(Surface.Damage().Rects().size(), 1u);
    // One rectangle around both: {-4, 10, 6, 20} is clipped to {0, 10, 6, 20}, and joining {2, 12,
    // 8, 18} moves only its right side, to 8.
    EXPECT_EQ(Surface.Damage().Rects()[0], (TRect{0, 10, 8, 20}));
    // Emptying the damage is what lets the next drawing call the listener again.
    Surface.Damage().Clear();
    Draw(Surface, {40, 40, 60, 60});
    EXPECT_EQ(Wakes, 2);
    EXPECT_EQ(Surface.Damage().Rects()[0], (TRect{40, 40, 50, 50}));
    Draw(Surface, {60, 60, 70, 70}); // nothing visible, nothing to present
    EXPECT_EQ(Surface.Damage().Rects().size(), 1u);
}

} // namespace

// Ellipses of several sizes on one canvas, in turn, as four balls draw them: each as a canvas
// that never drew anything else draws it, whatever sizes came before.
TEST(Ellipse, EachSizeKeepsItsOwnShapeOnOneCanvas) {
    // Neighbouring sizes share a height (20 x 10, 30 x 10), share a width (10 x 30, 10 x 20) or
    // swap the two, and some come back later. A shape remembered by one side alone, or left from
    // the size before, would show up as a difference.
    const std::pair<int, int> Sizes[] = {{20, 10}, {30, 10}, {20, 10}, {10, 30}, {10, 20},
                                         {30, 10}, {10, 30}, {20, 20}, {20, 10}};
    TSurface Shared(40, 40, clWhite);
    TCanvas Canvas(Shared);
    for (const auto& [Width, Height] : Sizes) {
        SCOPED_TRACE(std::to_string(Width) + " x " + std::to_string(Height));
        // Going through an empty surface leaves no pixels of the previous ellipse, so each size
        // starts on white while the canvas stays the same.
        Shared.Resize(0, 0, clWhite);
        Shared.Resize(40, 40, clWhite);
        Canvas.Ellipse(2, 3, 2 + Width, 3 + Height);
        TSurface Fresh(40, 40, clWhite);
        TCanvas FreshCanvas(Fresh);
        // Neither canvas is given a pen or brush colour, so both draw with those a new canvas
        // starts with and the pixels can be compared directly.
        FreshCanvas.Ellipse(2, 3, 2 + Width, 3 + Height);
        for (int Y = 0; Y < 40; ++Y)
            for (int X = 0; X < 40; ++X)
                ASSERT_EQ(Shared.Pixel(X, Y), Fresh.Pixel(X, Y)) << X << ", " << Y;
    }
}

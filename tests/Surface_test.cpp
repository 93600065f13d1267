/*
 * Checks the pixel store that drawing goes into and the list of changed rectangles kept beside it.
 * Drawing writes 32-bit pixels by row and marks areas with Invalidate; a present then takes the
 * marked areas with TakeDamage, which empties the list, and CopyOut carries pixels of a rectangle
 * to another buffer. Rectangles are left, top, right, bottom, with right and bottom exclusive.
 */
#include "platform/draw/Surface.h"

#include <gtest/gtest.h>

#include <vector>

using platform::clBlack;
using platform::clWhite;
using platform::TDamage;
using platform::TRect;
using platform::TSurface;

TEST(Surface, ResizeKeepsTheOverlapAndFillsNewArea) {
    TSurface Surface(4, 3, clWhite);
    Surface.FillSpan(0, 0, 4, platform::ToPixel(clBlack));
    // The arguments are row, first column and end column, the end exclusive: this blackens only
    // column 3 of row 2, a row the shrink to height 2 drops.
    Surface.FillSpan(2, 3, 4, platform::ToPixel(clBlack));
    Surface.Resize(6, 2, 0x123456);
    ASSERT_EQ(Surface.Width(), 6);
    ASSERT_EQ(Surface.Height(), 2);
    for (int X = 0; X < 4; ++X) {
        EXPECT_EQ(Surface.Pixel(X, 0), clBlack);
        EXPECT_EQ(Surface.Pixel(X, 1), clWhite);
    }
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 4; X < 6; ++X)
            EXPECT_EQ(Surface.Pixel(X, Y), 0x123456u);
    Surface.Resize(0, 0, clWhite);
    EXPECT_EQ(Surface.Width(), 0);
    Surface.Resize(2, 2, clWhite);
    EXPECT_EQ(Surface.Pixel(1, 1), clWhite);
}

TEST(Surface, ColoursAreStoredAsX11PixelsAndReadBackUnchanged) {
    TSurface Surface(1, 1, 0x0000FF); // red
    // Colours hold red in the low byte, pixels hold it in bits 16 to 23, so Row shows the swapped
    // value while Pixel swaps it back.
    EXPECT_EQ(Surface.Row(0)[0], 0xFF0000u);
    EXPECT_EQ(Surface.Pixel(0, 0), 0x0000FFu);
}

TEST(Damage, MergesOverlapsAndCollapsesWhenFull) {
    TDamage Damage;
    Damage.Add({0, 0, 10, 10});
    Damage.Add({5, 5, 15, 15});
    Damage.Add({20, 20, 30, 30});
    Damage.Add({1, 1, 1, 5}); // empty
    ASSERT_EQ(Damage.Rects().size(), 2u);
    EXPECT_EQ(Damage.Rects()[0], (TRect{0, 0, 15, 15}));
    EXPECT_EQ(Damage.Rects()[1], (TRect{20, 20, 30, 30}));

    Damage.Clear();
    // Five wide and ten apart, these never touch, so none merge and the list fills exactly.
    for (int I = 0; I < TDamage::kCapacity; ++I)
        Damage.Add({I * 10, I == 1 ? -50 : 0, I * 10 + 5, I == 1 ? 200 : 5}); // 1: the tallest
    EXPECT_EQ(Damage.Rects().size(), std::size_t(TDamage::kCapacity));
    // Overlaps neither the first (rows 0 to 4) nor the tall one (columns 10 to 14), so it is one
    // too many and everything becomes one bounding box, whose top and bottom come from the tall
    // one.
    Damage.Add({0, 100, 1, 101});
    ASSERT_EQ(Damage.Rects().size(), 1u);
    EXPECT_EQ(Damage.Rects()[0], (TRect{0, -50, (TDamage::kCapacity - 1) * 10 + 5, 200}));
}

// What a present takes: the changed rectangles or the whole surface, clipped to the part the
// window shows, and nothing left behind to be shown twice.
TEST(Surface, APresentTakesWhatChangedClippedToTheWindow) {
    struct TCase {
        const char* What;
        std::vector<TRect> Drawn;
        TRect Bounds;
        bool Whole;
        std::vector<TRect> Taken;
    };
    const TCase Cases[] = {
        {"inside",
         {{1, 1, 3, 3}, {6, 1, 8, 2}},
         {0, 0, 10, 8},
         false,
         {{1, 1, 3, 3}, {6, 1, 8, 2}}},
        {"clipped by a smaller window",
         {{1, 1, 3, 3}, {6, 1, 8, 2}},
         {0, 0, 7, 2},
         false,
         {{1, 1, 3, 2}, {6, 1, 7, 2}}},
        {"wholly outside", {{8, 6, 10, 8}}, {0, 0, 5, 5}, false, {}},
        {"nothing drawn", {}, {0, 0, 10, 8}, false, {}},
        {"whole", {{1, 1, 3, 3}}, {0, 0, 10, 8}, true, {{0, 0, 10, 8}}},
        {"whole, in a smaller window", {}, {0, 0, 4, 3}, true, {{0, 0, 4, 3}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TSurface Surface(10, 8, clWhite);
        for (const TRect& Rect : Case.Drawn)
            Surface.Invalidate(Rect);
        const TDamage Taken = Surface.TakeDamage(Case.Bounds, Case.Whole);
        EXPECT_EQ(std::vector<TRect>(Taken.Rects().begin(), Taken.Rects().end()), Case.Taken);
        // Also holds for areas clipped away entirely: they are dropped, not kept for a later
        // present.
        EXPECT_TRUE(Surface.Damage().Empty());
    }
}

TEST(Surface, CopyOutWritesTheRectangleAndNothingElse) {
    TSurface Surface(5, 4, clWhite);
    for (int Y = 0; Y < 4; ++Y)
        for (int X = 0; X < 5; ++X)
            Surface.Row(Y)[X] = std::uint32_t(10 * Y + X);
    std::vector<std::uint32_t> Copy(5 * 4, 0xDEADu);
    // The target has the surface's own layout: pixel (1, 2), value 21, lands at index 5 * 2 + 1 =
    // 11.
    Surface.CopyOut({1, 2, 4, 4}, Copy.data());
    for (int Y = 0; Y < 4; ++Y)
        for (int X = 0; X < 5; ++X)
            EXPECT_EQ(Copy[std::size_t(5 * Y + X)],
                      X >= 1 && X < 4 && Y >= 2 ? std::uint32_t(10 * Y + X) : 0xDEADu)
                << X << "," << Y;
}

TEST(Surface, AResizeWithoutMemoryKeepsTheOldPixels) {
#ifdef PELOTAS_SANITIZED
    GTEST_SKIP() << "under the sanitizers an allocation that fails is itself reported as a fault";
#else
    TSurface Surface(4, 3, clWhite);
    Surface.FillSpan(2, 0, 4, platform::ToPixel(clBlack));
    // 2^60 pixels: the count overflows int, so it has to be worked out in a wider type for the
    // allocation to fail. Size and pixels may change only once the new memory is there.
    EXPECT_THROW(Surface.Resize(1 << 30, 1 << 30, clWhite), std::bad_alloc);
    ASSERT_EQ(Surface.Width(), 4);
    ASSERT_EQ(Surface.Height(), 3);
    EXPECT_EQ(Surface.Pixel(3, 2), clBlack);
#endif
}

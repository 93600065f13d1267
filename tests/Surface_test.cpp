#include "platform/Surface.h"

#include <gtest/gtest.h>

using platform::clBlack;
using platform::clWhite;
using platform::TDamage;
using platform::TRect;
using platform::TSurface;

TEST(Surface, ResizeKeepsTheOverlapAndFillsNewArea) {
    TSurface Surface(4, 3, clWhite);
    Surface.FillSpan(0, 0, 4, platform::ToPixel(clBlack));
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
    for (int I = 0; I < TDamage::kCapacity; ++I)
        Damage.Add({I * 10, I == 1 ? -50 : 0, I * 10 + 5, I == 1 ? 200 : 5}); // 1: the tallest
    EXPECT_EQ(Damage.Rects().size(), std::size_t(TDamage::kCapacity));
    Damage.Add({0, 100, 1, 101});
    ASSERT_EQ(Damage.Rects().size(), 1u);
    EXPECT_EQ(Damage.Rects()[0], (TRect{0, -50, (TDamage::kCapacity - 1) * 10 + 5, 200}));
}

// Stands in for a window's framebuffer: hands out a fresh block at each size, scribbled over
// and freeing the previous one, as SDL does.
class TFramebuffer {
public:
    platform::TStorage operator()(int Width, int Height) {
        if (Width == 7) // a size it cannot provide
            return {};
        m_blocks.push_back(std::vector<std::uint32_t>(std::size_t(Width + 3) * Height, 0xBADBAD));
        if (m_blocks.size() > 1)
            std::fill(m_blocks[m_blocks.size() - 2].begin(), m_blocks[m_blocks.size() - 2].end(),
                      0xDEAD);
        return {m_blocks.back().data(), std::size_t(Width + 3)};
    }
    const std::vector<std::uint32_t>& Current() const { return m_blocks.back(); }

private:
    std::vector<std::vector<std::uint32_t>> m_blocks;
};

TEST(Surface, DrawsIntoProvidedStorageAndKeepsWhatWasDrawnAcrossSizes) {
    TFramebuffer Framebuffer;
    TSurface Surface(4, 3, clWhite);
    Surface.FillSpan(1, 0, 4, platform::ToPixel(clBlack));
    Surface.SetStorageProvider([&](int W, int H) { return Framebuffer(W, H); }, clWhite);
    ASSERT_TRUE(Surface.Provided());
    EXPECT_EQ(Surface.Pitch(), 7u);
    EXPECT_EQ(Framebuffer.Current()[7 + 2], platform::ToPixel(clBlack)) << "copied over";
    Surface.FillSpan(0, 3, 4, platform::ToPixel(clBlack));
    EXPECT_EQ(Framebuffer.Current()[3], platform::ToPixel(clBlack)) << "drawn in place";

    Surface.Resize(5, 2, 0x123456); // the old block is scribbled over as the new one comes
    ASSERT_TRUE(Surface.Provided());
    EXPECT_EQ(Surface.Pixel(3, 0), clBlack);
    EXPECT_EQ(Surface.Pixel(2, 1), clBlack);
    EXPECT_EQ(Surface.Pixel(4, 1), 0x123456u);

    Surface.Resize(7, 2, clWhite); // none to be had: back to memory of its own
    EXPECT_FALSE(Surface.Provided());
    EXPECT_EQ(Surface.Pixel(3, 0), clBlack);
    EXPECT_EQ(Surface.Pixel(6, 1), clWhite);

    Surface.Resize(5, 2, clWhite);
    ASSERT_TRUE(Surface.Provided());
    EXPECT_EQ(Surface.Pixel(3, 0), clBlack);
    // Sizes that come back to where they began: the window's framebuffer is remade all the
    // same, and drawing must go to the new one.
    const std::uint32_t* Before = Framebuffer.Current().data();
    Surface.Resize(5, 2, clWhite);
    EXPECT_NE(Framebuffer.Current().data(), Before);
    EXPECT_EQ(Surface.Row(0), Framebuffer.Current().data()) << "still drawing into the old one";
    EXPECT_EQ(Surface.Pixel(3, 0), clBlack);
    Surface.SetStorageProvider({}, clWhite);
    EXPECT_FALSE(Surface.Provided());
    EXPECT_EQ(Surface.Pixel(2, 1), clBlack);

    Surface.SetStorageProvider([&](int W, int H) { return Framebuffer(W, H); }, clWhite);
    Surface.DropStorage();
    EXPECT_FALSE(Surface.Provided());
    EXPECT_EQ(Surface.Width(), 0);
    Surface.Resize(3, 3, clWhite); // and it can be used again
    EXPECT_EQ(Surface.Pixel(2, 2), clWhite);
}

// A window's framebuffer that cannot be remade at the new size: the provider has already let
// the old one go. Nothing may point into it afterwards, and our own pixels stay untouched.
TEST(Surface, AResizeWithoutMemoryLeavesNothingDangling) {
    std::vector<std::uint32_t> Framebuffer(4 * 3);
    bool Exhausted = false;
    TSurface Surface(4, 3, clWhite);
    Surface.SetStorageProvider(
        [&](int W, int H) -> platform::TStorage {
            if (Exhausted) {
                Framebuffer = {};
                throw std::bad_alloc();
            }
            Framebuffer.assign(std::size_t(W) * std::size_t(H), 0);
            return {Framebuffer.data(), std::size_t(W)};
        },
        clWhite);
    Exhausted = true;
    EXPECT_THROW(Surface.Resize(8, 8, clWhite), std::bad_alloc);
    EXPECT_EQ(Surface.Width(), 0);
    EXPECT_EQ(Surface.Height(), 0);
    EXPECT_FALSE(Surface.Provided());

#ifndef PELOTAS_SANITIZED // where an allocation that fails is itself reported as a fault
    TSurface Own(4, 3, clWhite);
    Own.FillSpan(2, 0, 4, platform::ToPixel(clBlack));
    EXPECT_THROW(Own.Resize(1 << 30, 1 << 30, clWhite), std::bad_alloc);
    ASSERT_EQ(Own.Width(), 4) << "its own pixels were never lent: they stay";
    EXPECT_EQ(Own.Pixel(3, 2), clBlack);
#endif
}

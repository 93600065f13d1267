#include "platform/Raster.h"

#include <gtest/gtest.h>

using platform::EllipseSpan;
using platform::TSpan;

namespace {

// Pixel (I, J) is covered when its centre lies inside or on the ellipse, in exact integers.
bool Covered(std::int64_t W, std::int64_t H, std::int64_t I, std::int64_t J) {
    const std::int64_t U = 2 * I + 1 - W, V = 2 * J + 1 - H;
    return U * U * H * H + V * V * W * W <= W * W * H * H;
}

} // namespace

TEST(EllipseSpan, MatchesTheExactCoverageForEveryBoxUpTo64) {
    for (std::int64_t W = 1; W <= 64; ++W)
        for (std::int64_t H = 1; H <= 64; ++H)
            for (std::int64_t J = 0; J < H; ++J) {
                const TSpan Span = EllipseSpan(W, H, J);
                for (std::int64_t I = 0; I < W; ++I)
                    ASSERT_EQ(Covered(W, H, I, J), I >= Span.Left && I < Span.Right)
                        << W << "x" << H << " row " << J << " column " << I;
            }
}

TEST(EllipseSpan, MatchesTheExactCoverageForFlatAndLargeBoxes) {
    for (auto [W, H] : {std::pair<std::int64_t, std::int64_t>{1, 500},
                        {500, 1},
                        {3, 1000},
                        {999, 7},
                        {1000, 1000},
                        {4095, 4096},
                        {65536, 3}})
        for (std::int64_t J = 0; J < H; J += std::max<std::int64_t>(1, H / 97)) {
            const TSpan Span = EllipseSpan(W, H, J);
            // Coverage is an interval, so checking its ends and their neighbours suffices.
            ASSERT_TRUE(Covered(W, H, Span.Left, J)) << W << "x" << H << " row " << J;
            ASSERT_TRUE(Covered(W, H, Span.Right - 1, J)) << W << "x" << H << " row " << J;
            if (Span.Left > 0) {
                ASSERT_FALSE(Covered(W, H, Span.Left - 1, J)) << W << "x" << H << " row " << J;
            }
        }
}

TEST(EllipseSpan, ACircleOfRadiusRFillsExactly2RRowsAnd2RColumns) {
    for (std::int64_t R = 1; R <= 40; ++R) {
        SCOPED_TRACE(R);
        EXPECT_FALSE(EllipseSpan(2 * R, 2 * R, 0).Empty());
        EXPECT_FALSE(EllipseSpan(2 * R, 2 * R, 2 * R - 1).Empty());
        EXPECT_EQ(EllipseSpan(2 * R, 2 * R, R), (TSpan{0, 2 * R}));
    }
}

TEST(EllipseSpan, IsEmptyOutsideTheBoxAndForEmptyBoxes) {
    EXPECT_TRUE(EllipseSpan(10, 10, -1).Empty());
    EXPECT_TRUE(EllipseSpan(10, 10, 10).Empty());
    EXPECT_TRUE(EllipseSpan(0, 10, 5).Empty());
    EXPECT_TRUE(EllipseSpan(10, 0, 0).Empty());
}

TEST(EllipseSpan, StaysWithinTheBoxAtTheInt32Extremes) {
    const std::int64_t Huge = std::int64_t(UINT32_MAX);
    for (std::int64_t J : {std::int64_t(0), Huge / 3, Huge / 2, Huge - 1}) {
        const TSpan Span = EllipseSpan(Huge, Huge, J);
        EXPECT_GE(Span.Left, 0);
        EXPECT_LE(Span.Right, Huge);
        EXPECT_EQ(Span.Left, Huge - Span.Right) << "symmetric";
    }
}

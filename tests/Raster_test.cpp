#include "platform/draw/Raster.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

using platform::EllipseRow;
using platform::EllipseRows;
using platform::EllipseSpan;
using platform::kMaxSteppedSide;
using platform::TEllipseRow;
using platform::TSpan;

namespace {

using TBox = std::pair<std::int64_t, std::int64_t>;

// The classic platform's ellipses, one box a line: "W H" and then "L IL IR R" for each row.
std::map<TBox, std::vector<TEllipseRow>> ClassicEllipses() {
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> File(gzopen(PELOTAS_CLASSIC_ELLIPSES, "rb"),
                                                          gzclose);
    std::map<TBox, std::vector<TEllipseRow>> Boxes;
    if (!File)
        return Boxes;
    std::string Text;
    char Chunk[65536];
    for (int Read; (Read = gzread(File.get(), Chunk, sizeof Chunk)) > 0;)
        Text.append(Chunk, std::size_t(Read));
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);) {
        std::istringstream Fields(Line);
        TBox Box;
        Fields >> Box.first >> Box.second;
        std::vector<TEllipseRow>& Rows = Boxes[Box];
        for (TEllipseRow Row; Fields >> Row.Left >> Row.InnerLeft >> Row.InnerRight >> Row.Right;)
            Rows.push_back(Row);
    }
    return Boxes;
}

// Pixel (I, J) is covered when its centre lies inside or on the ellipse, in exact integers.
bool Covered(std::int64_t W, std::int64_t H, std::int64_t I, std::int64_t J) {
    const std::int64_t U = 2 * I + 1 - W, V = 2 * J + 1 - H;
    return U * U * H * H + V * V * W * W <= W * W * H * H;
}

} // namespace

// Every box of up to 80 x 80 that the reference holds, row by row. Its one flaw: in very tall,
// narrow boxes it fills the first or last row or two with the brush and no outline around it,
// lopsided (5 x 65: columns 0-3 of 5); there we paint nothing, and the test names those boxes.
TEST(EllipseRows, PaintWhatTheClassicPlatformPaintsForEveryBoxUpTo80) {
    const auto Reference = ClassicEllipses();
    ASSERT_EQ(Reference.size(), 6350u) << PELOTAS_CLASSIC_ELLIPSES;
    std::set<TBox> StrayBrush;
    for (const auto& [Box, Expected] : Reference) {
        const auto [W, H] = Box;
        const std::vector<TEllipseRow> Rows = EllipseRows(W, H);
        ASSERT_EQ(Rows.size(), Expected.size()) << W << "x" << H;
        for (std::size_t J = 0; J < Rows.size(); ++J) {
            const TEllipseRow& Want = Expected[J];
            if (Rows[J] != Want && Rows[J] == TEllipseRow{} && Want.Left == Want.InnerLeft &&
                Want.InnerRight == Want.Right) {
                StrayBrush.insert(Box);
                continue;
            }
            ASSERT_EQ(Rows[J], Want) << W << "x" << H << " row " << J;
        }
    }
    std::set<TBox> Tall = {{5, 65}};
    for (std::int64_t H = 65; H <= 80; ++H)
        Tall.insert({6, H});
    for (std::int64_t H = 72; H <= 80; ++H)
        Tall.insert({7, H});
    EXPECT_EQ(StrayBrush, Tall);
}

// Beyond the reference, up to the largest box stepped out: within the box, symmetric in both
// axes, reaching its left and right sides, and in one piece: the rows with something in them
// are one band about the middle, each with outline at both ends. A box taller than it is wide
// may leave its first and last rows empty, as the classic platform does (3 x 8: two rows).
TEST(EllipseRows, StayWithinTheirBoxSymmetricAndInOnePieceUpToTheLargest) {
    for (const auto& [W, H] : {TBox{81, 80}, TBox{200, 7}, TBox{3, 300}, TBox{1000, 999},
                               TBox{kMaxSteppedSide, 3}, TBox{kMaxSteppedSide, kMaxSteppedSide}}) {
        SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
        const std::vector<TEllipseRow> Rows = EllipseRows(W, H);
        ASSERT_EQ(Rows.size(), std::size_t(H));
        std::int64_t MinLeft = W, MaxRight = 0, Empty = 0;
        for (std::int64_t J = 0; J < H; ++J) {
            const TEllipseRow& Row = Rows[std::size_t(J)];
            ASSERT_EQ(Row, Rows[std::size_t(H - 1 - J)]) << "row " << J;
            if (Row == TEllipseRow{}) {
                if (J < H / 2) { // the lower half mirrors the upper
                    ASSERT_EQ(J, Empty) << "an empty row inside the band";
                    ++Empty;
                }
                continue;
            }
            ASSERT_TRUE(Row.Left < Row.InnerLeft && Row.InnerLeft <= Row.InnerRight &&
                        Row.InnerRight <= Row.Right)
                << "row " << J;
            ASSERT_EQ(Row.Left, W - Row.Right) << "row " << J;
            MinLeft = std::min(MinLeft, Row.Left);
            MaxRight = std::max(MaxRight, Row.Right);
        }
        EXPECT_EQ(MinLeft, 0);
        EXPECT_EQ(MaxRight, W);
        if (W >= H) {
            EXPECT_EQ(Empty, 0) << "reaches the top and the bottom";
        }
    }
}

TEST(EllipseRows, EmptyBoxesHaveNoRows) {
    EXPECT_TRUE(EllipseRows(0, 5).empty());
    EXPECT_TRUE(EllipseRows(5, 0).empty());
    EXPECT_TRUE(EllipseRows(-3, -3).empty());
}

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

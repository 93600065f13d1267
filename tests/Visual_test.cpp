/*
 * Checks two decisions from plain values, without opening a display: the whole-number scale picked
 * from two settings given as text, and the visual picked from a list of candidates. Each case
 * states its inputs and the expected answer directly, so the cases share no state and can be read
 * in isolation.
 */
#include "platform/window/Placement.h"
#include "platform/window/Visual.h"

#include <gtest/gtest.h>

#include <vector>

using platform::ChooseScale;
using platform::ChooseVisual;
using platform::TVisual;

TEST(Scale, ComesFromGdkScaleThenXftDpi) {
    struct TCase {
        const char* GdkScale;
        const char* XftDpi;
        int Scale;
    };
    // A usable first setting wins, so "1" with "192" stays 1; "9", "0" and "1.5" are refused and
    // the second one decides. That is divided by 96, rounded down and kept within 1 to 8: "191.9"
    // gives 1, "288" gives 3, "100000" gives 8. Malformed text such as "192x" counts as absent.
    for (const TCase& Case :
         std::vector<TCase>{{nullptr, nullptr, 1},  {"", "", 1},           {nullptr, "96", 1},
                            {nullptr, "144", 1},    {nullptr, "191.9", 1}, {nullptr, "192", 2},
                            {nullptr, "192.0", 2},  {nullptr, "288", 3},   {nullptr, "72", 1},
                            {nullptr, "100000", 8}, {nullptr, "0", 1},     {nullptr, "-192", 1},
                            {nullptr, "dpi", 1},    {nullptr, "192x", 1},  {"2", nullptr, 2},
                            {"2", "96", 2},         {"1", "192", 1},       {"8", nullptr, 8},
                            {"9", "192", 2},        {"0", "192", 2},       {"1.5", "192", 2},
                            {"two", nullptr, 1},    {"nan", nullptr, 1}}) {
        // Null is replaced before it reaches std::string, which must not be built from a null
        // pointer.
        SCOPED_TRACE(std::string(Case.GdkScale ? Case.GdkScale : "(none)") + " / " +
                     (Case.XftDpi ? Case.XftDpi : "(none)"));
        EXPECT_EQ(ChooseScale(Case.GdkScale, Case.XftDpi), Case.Scale);
    }
}

TEST(Visual, TheDefaultWhenItCanBeDrawnOnElseTheBestTrueColour) {
    const TVisual Default24 = {.Id = 0x21,
                               .IsTrueColor = true,
                               .Drawable = true,
                               .Default = true,
                               .Depth = 24,
                               .ColourBits = 24};
    const TVisual Direct24 = {.Id = 0x22,
                              .IsTrueColor = false,
                              .Drawable = true,
                              .Default = true,
                              .Depth = 24,
                              .ColourBits = 24};
    // The most colour bits of all, and a default, but not drawable: it must lose wherever it
    // appears.
    const TVisual True30 = {.Id = 0x23,
                            .IsTrueColor = true,
                            .Drawable = false,
                            .Default = true,
                            .Depth = 30,
                            .ColourBits = 30};
    const TVisual True32 = {
        .Id = 0x24, .IsTrueColor = true, .Drawable = true, .Depth = 32, .ColourBits = 24};
    const TVisual True24 = {
        .Id = 0x25, .IsTrueColor = true, .Drawable = true, .Depth = 24, .ColourBits = 24};
    const TVisual True16 = {
        .Id = 0x26, .IsTrueColor = true, .Drawable = true, .Depth = 16, .ColourBits = 16};
    const TVisual Pseudo8 = {
        .Id = 0x27, .Drawable = true, .Default = true, .Depth = 8, .ColourBits = 8};
    using TVisuals = std::vector<TVisual>;
    EXPECT_EQ(ChooseVisual(TVisuals{True32, Default24}), 0x21u);
    // The default is drawable but not true colour, so it is passed over; 24 bits then beat 16,
    // whatever the order of the list.
    EXPECT_EQ(ChooseVisual(TVisuals{Direct24, True16, True32}), 0x24u) << "most colour bits";
    EXPECT_EQ(ChooseVisual(TVisuals{True30, True32, True24}), 0x25u) << "the shallower on a tie";
    EXPECT_EQ(ChooseVisual(TVisuals{Pseudo8, True16}), 0x26u);
    // Neither is both true colour and drawable, so there is no answer.
    EXPECT_EQ(ChooseVisual(TVisuals{Pseudo8, True30}), std::nullopt);
    EXPECT_EQ(ChooseVisual(TVisuals{}), std::nullopt);
}

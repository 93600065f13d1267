// The real program under the X server the suite runs in (Xvfb): what its window carries, what
// the server shows under the balls, and what it says without a display. How the window shows,
// follows resizes and ends, on every desktop, is the matrix's (Matrix_test.cpp).

#include "XHarness.h"

#include <string>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

class EndToEnd : public XTest {};

TEST_F(EndToEnd, TheWindowCarriesTheIconAndTheProgramsClass) {
    TProgram Program;
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u);

    // Smallest first, each square, transparent in the corner and opaque on a ball.
    std::vector<unsigned long> Sizes;
    for (const TIcon& Icon : Icons(W)) {
        const unsigned long Side = Icon.Width;
        ASSERT_EQ(Icon.Height, Side);
        EXPECT_EQ(Icon.At(0, 0) >> 24, 0u) << Side << ": transparent corner";
        EXPECT_EQ(Icon.At(Side * 3 / 10, Side * 3 / 10) >> 24, 0xFFu) << Side << ": a ball";
        Sizes.push_back(Side);
    }
    EXPECT_EQ(Sizes, (std::vector<unsigned long>{16, 32, 48, 64})) << "_NET_WM_ICON";

    XClassHint Class{};
    ASSERT_TRUE(XGetClassHint(m_display, W, &Class));
    EXPECT_STREQ(Class.res_name, "pelotas");
    EXPECT_STREQ(Class.res_class, "pelotas");
    XFree(Class.res_name);
    XFree(Class.res_class);
    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
}

// What the X server shows of the window before a present reaches it (just mapped, uncovered):
// its background, which must be the paint box's white rather than whatever lay beneath. The
// test has the server paint it over the balls; a present may restore them at once, so it tries
// a few times.
TEST_F(EndToEnd, UnderTheBallsTheWindowIsWhiteFromTheFirstFrame) {
    TProgram Program;
    const Window W = FindWindow(Program, kCaption);
    ASSERT_NE(W, 0u);
    const auto Coloured = [](const TPicture& Picture) {
        return Picture.Count([](unsigned long P) { return P != kWhite; });
    };
    TPicture Before;
    ASSERT_TRUE(WaitUntil([&] { return Coloured(Before = Grab(W)) > 0; }, 5s));
    bool Cleared = false;
    for (int Try = 0; Try < 50 && !Cleared; ++Try) {
        const long Balls = Coloured(Grab(W));
        XClearArea(m_display, W, 0, 0, 0, 0, False);
        XSync(m_display, False);
        Cleared = Coloured(Grab(W)) < Balls / 2;
    }
    EXPECT_TRUE(Cleared) << "the window's background is not white";
    RequestClose(W);
    EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
}

TEST(WithoutDisplay, SaysSoAndExitsWithStatusOne) {
    std::vector<std::string> Environment;
    for (const std::string& Variable : TProgram::CurrentEnvironment())
        if (Variable.rfind("DISPLAY=", 0) != 0 && Variable.rfind("WAYLAND_DISPLAY=", 0) != 0)
            Environment.push_back(Variable);
    // A name with a newline in it is quoted so that the line stays one line.
    struct TCase {
        const char* Display;
        const char* Said;
    };
    for (const TCase& Case :
         {TCase{"", "pelotas: cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
          TCase{"DISPLAY=:4242",
                "pelotas: cannot open display: :4242 (perhaps no X server answers there)\n"},
          TCase{"DISPLAY=:4242\nsecond line", "pelotas: cannot open display: :4242\\nsecond "
                                              "line (perhaps no X server answers there)\n"}}) {
        SCOPED_TRACE(Case.Display);
        std::vector<std::string> With = Environment;
        if (*Case.Display)
            With.emplace_back(Case.Display);
        TProgram Program(With);
        EXPECT_EQ(Program.Wait(5s), std::optional<int>(1));
        EXPECT_EQ(Program.Stderr(), Case.Said);
    }
}

// SDL_VIDEODRIVER is read as SDL reads it: names separated by commas, in any case. One that
// names neither x11 nor wayland is refused in one line, whatever it contains.
TEST_F(EndToEnd, SdlVideoDriverNamesTheDriversAsSdlReadsThem) {
    struct TCase {
        const char* Drivers;
        bool Shown;
    };
    for (const TCase& Case : {TCase{"x11", true}, TCase{"X11", true}, TCase{"wayland,x11", true},
                              TCase{"Wayland,X11", true}, TCase{"nox11", false},
                              TCase{"x11x", false}, TCase{"dummy", false}}) {
        SCOPED_TRACE(Case.Drivers);
        TProgram Program(TProgram::EnvironmentFor(
            DisplayString(m_display),
            {"WAYLAND_DISPLAY=", std::string("SDL_VIDEODRIVER=") + Case.Drivers}));
        if (Case.Shown) {
            const Window W = FindWindow(Program, kCaption);
            EXPECT_NE(W, 0u) << Program.Stderr();
            if (!W)
                continue;
            RequestClose(W);
            EXPECT_EQ(Program.Wait(1s), std::optional<int>(0));
            EXPECT_EQ(Program.Stderr(), "");
        } else {
            EXPECT_EQ(Program.Wait(5s), std::optional<int>(1));
            EXPECT_EQ(Program.Stderr(), std::string("pelotas: cannot open display: "
                                                    "SDL_VIDEODRIVER=") +
                                            Case.Drivers +
                                            " names no driver that shows a window here (x11, "
                                            "wayland)\n");
        }
    }
}

} // namespace

// The window core over an edge of the test's own: what it presents, when, and how it ends,
// whatever the window system. The edge plays a script, a step a turn of the loop, and keeps
// every frame the core hands it.

#include "platform/draw/Image.h"
#include "platform/framework/Exception.h"
#include "platform/framework/Forms.h"
#include "platform/os/Memory.h"
#include "platform/os/StopSignals.h"
#include "platform/os/System.h"
#include "platform/window/Display.h"
#include "platform/window/Words.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::TRect;
using platform::TWindowEvent;
using K = platform::TWindowEvent::TKind;

namespace {

// The main form's layout, 431 x 338 and white, with nothing of its own to do.
class TTestForm : public platform::TForm {
public:
    TTestForm()
        : TForm("TPPALFRM", "TPpalFrm",
                {{"FormCreate", [](platform::TComponent*) {}},
                 {"FormDestroy", [](platform::TComponent*) {}}}) {}
};

// What the edge was handed for one frame: the rectangles put, and the buffer as it stood then.
struct TPut {
    std::vector<TRect> Rects;
    std::vector<std::uint8_t> Pixels;
    int Width = 0, Height = 0;
};

struct TScript {
    // One step a turn: events to tell the core, something to draw, and whether the next step
    // must wait for a frame to be put first.
    struct TStep {
        std::vector<TWindowEvent> Events;
        std::function<void()> Then;
        bool AwaitPut = false;
    };
    std::vector<TStep> Steps;
    platform::TPixelFormat Format;
    platform::TWindowSize Made{431, 338, 1};
};

class TScriptedWindow : public platform::TEdgeWindow {
public:
    TScriptedWindow(const TScript& Script, std::vector<TPut>& Puts)
        : m_script(Script), m_puts(Puts) {}

    platform::TWindowSize Size() const override { return m_script.Made; }
    void Show() override {}
    void Dispatch(const TSink& Sink) override {
        // Until a frame is put, where the last step asks for one: the loop comes by again. A
        // frame that never comes ends the script after 10 s, and the test fails on what it lacks.
        if (m_next > 0 && m_script.Steps[m_next - 1].AwaitPut && m_puts.size() == m_putsBefore &&
            std::chrono::steady_clock::now() < m_started + 10s)
            return;
        if (m_next == m_script.Steps.size()) {
            Sink({K::kClosed});
            return;
        }
        const TScript::TStep& Step = m_script.Steps[m_next++];
        m_putsBefore = m_puts.size();
        m_started = std::chrono::steady_clock::now();
        for (const TWindowEvent& Event : Step.Events)
            Sink(Event);
        if (Step.Then)
            Step.Then();
    }
    platform::TFrameBuffer* Buffer(int Width, int Height) override {
        if (Width <= 0 || Height <= 0)
            return nullptr;
        const int Bytes = m_script.Format.BitsPerPixel / 8;
        m_memory.assign(std::size_t(Width * Height * Bytes), 0x5A); // neither white nor black
        m_buffer = {m_memory.data(), std::size_t(Width * Bytes), Width, Height, m_script.Format};
        return &m_buffer;
    }
    void Put(std::span<const TRect> Rects) override {
        m_puts.push_back({{Rects.begin(), Rects.end()}, m_memory, m_buffer.Width, m_buffer.Height});
    }
    bool Flush() override { return false; }

private:
    const TScript& m_script;
    std::vector<TPut>& m_puts;
    std::size_t m_next = 0, m_putsBefore = 0;
    std::chrono::steady_clock::time_point m_started;
    std::vector<std::uint8_t> m_memory;
    platform::TFrameBuffer m_buffer;
};

class TScriptedEdge : public platform::TEdge {
public:
    TScriptedEdge(const TScript& Script, std::vector<TPut>& Puts) : m_script(Script), m_puts(Puts) {
        // Always something to read, so the loop never sleeps on the display for long.
        m_display.Raise();
    }
    std::unique_ptr<platform::TEdgeWindow>
    MakeWindow(platform::TForm&, const std::vector<platform::TImage>&) override {
        return std::make_unique<TScriptedWindow>(m_script, m_puts);
    }
    platform::TWaitHandle Handle() const override { return m_display.Handle(); }

private:
    const TScript& m_script;
    std::vector<TPut>& m_puts;
    platform::TWake m_display;
};

// Runs the script on the main form's layout; returns every frame put, into Puts where given.
std::vector<TPut> Play(const TScript& Script, TTestForm& Form,
                       platform::TDisplay::TMemoryLeft MemoryLeft = platform::MemoryLeft,
                       std::vector<TPut>* Puts = nullptr) {
    std::vector<TPut> Own;
    std::vector<TPut>& Put = Puts ? *Puts : Own;
    platform::TStopSignals Signals(5s, "the test's loop did not stop\n");
    platform::TDisplay Display(std::make_unique<TScriptedEdge>(Script, Put), std::move(MemoryLeft));
    Display.AddWindow(Form, {});
    Display.Run(Signals);
    return Put;
}

void DrawBall(platform::TPaintBox& PaintBox, int X, int Y, platform::TColor Color) {
    std::scoped_lock Lock(PaintBox.Canvas);
    PaintBox.Canvas.Pen.SetColor(platform::clBlack);
    PaintBox.Canvas.Brush.SetColor(Color);
    PaintBox.Canvas.Ellipse(X, Y, X + 20, Y + 20);
}

std::uint32_t PixelAt(const TPut& Put, const platform::TPixelFormat& Format, int X, int Y) {
    const int Bytes = Format.BitsPerPixel / 8;
    std::uint32_t Stored = 0;
    std::memcpy(&Stored, Put.Pixels.data() + (std::size_t(Y) * std::size_t(Put.Width) + X) * Bytes,
                std::size_t(Bytes));
    return Stored;
}

struct TLayoutCase {
    const char* Name;
    platform::TPixelFormat Format;
    int Scale;
};

class DisplayPresents : public testing::TestWithParam<TLayoutCase> {};

// A frame shows everything once the window is shown, then only what changed; each pixel of the
// paint box in the display's layout, as a block of the scale, in the rectangle put for it.
TEST_P(DisplayPresents, AllOfItWhenShownThenOnlyWhatChanged) {
    const TLayoutCase& Case = GetParam();
    TTestForm Form;
    platform::TPaintBox& PaintBox = Form.ClientPaintBox();
    const int K = Case.Scale;
    TScript Script;
    Script.Format = Case.Format;
    Script.Made = {431 * K, 338 * K, K};
    Script.Steps = {
        {{{K::kShown}}, {}, true}, {{}, [&] { DrawBall(PaintBox, 100, 50, 0x3366CC); }, true}, {}};
    const std::vector<TPut> Puts = Play(Script, Form);
    ASSERT_GE(Puts.size(), 2u);
    ASSERT_EQ(Puts[0].Rects.size(), 1u);
    EXPECT_EQ(Puts[0].Rects[0], (TRect{0, 0, 431 * K, 338 * K}));
    const std::uint32_t White = Case.Format.From(0xFFFFFF);
    EXPECT_EQ(PixelAt(Puts[0], Case.Format, 431 * K - 1, 338 * K - 1), White);
    const TPut& Ball = Puts[1];
    ASSERT_EQ(Ball.Rects.size(), 1u);
    EXPECT_EQ(Ball.Rects[0], (TRect{100 * K, 50 * K, 120 * K, 70 * K}));
    // The ball's middle in its colour, its rim black, in every screen pixel of their blocks.
    for (int D = 0; D < K * K; ++D) {
        EXPECT_EQ(PixelAt(Ball, Case.Format, 110 * K + D % K, 60 * K + D / K),
                  Case.Format.From(platform::ToPixel(0x3366CC)));
        EXPECT_EQ(PixelAt(Ball, Case.Format, 100 * K + D % K, 60 * K + D / K), Case.Format.From(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DisplayPresents,
    testing::Values(TLayoutCase{"Depth24", {}, 1},
                    TLayoutCase{"Depth16", {16, 0xF800, 0x07E0, 0x001F, 0, false}, 1},
                    TLayoutCase{"Depth24Scale2", {}, 2},
                    TLayoutCase{"Depth30Scale3", {32, 0x3FF00000, 0xFFC00, 0x3FF, 0, false}, 3}),
    [](const testing::TestParamInfo<TLayoutCase>& Info) { return Info.param.Name; });

// However many resizes come in one turn, the paint box follows the last, once; the strips of a
// window that is no multiple of the scale are painted white and put with the whole.
TEST(Display, ABurstOfResizesIsFollowedOnceWithTheStripsPastTheBlocks) {
    TTestForm Form;
    TScript Script;
    Script.Made = {862, 676, 2};
    Script.Steps = {{{{K::kShown}}, {}, true},
                    {{{K::kResized, 500, 400, 2}, {K::kResized, 701, 503, 2}}, {}, true},
                    {}};
    const std::vector<TPut> Puts = Play(Script, Form);
    EXPECT_EQ(Form.ClientWidth(), 350);
    EXPECT_EQ(Form.ClientHeight(), 251);
    ASSERT_GE(Puts.size(), 2u);
    const TPut& Whole = Puts[1];
    EXPECT_EQ(Whole.Width, 701);
    EXPECT_EQ(Whole.Height, 503);
    const std::vector<TRect> Expected = {{0, 0, 700, 502}, {700, 0, 701, 503}, {0, 502, 700, 503}};
    EXPECT_EQ(Whole.Rects, Expected);
    const platform::TPixelFormat Format;
    EXPECT_EQ(PixelAt(Whole, Format, 700, 250), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(Whole, Format, 350, 502), 0xFFFFFFu);
    // No frame at a size the burst passed through.
    for (const TPut& Put : Puts)
        EXPECT_NE(Put.Width, 500);
}

// Hidden, nothing is put however much is drawn or asked for; shown again, all of it is.
TEST(Display, NothingIsPutWhileHiddenAndAllOfItOnceShownAgain) {
    TTestForm Form;
    platform::TPaintBox& PaintBox = Form.ClientPaintBox();
    TScript Script;
    Script.Steps = {{{{K::kShown}}, {}, true}, {{{K::kHidden}, {K::kExposed}}, {}, false}};
    for (int I = 0; I < 50; ++I)
        Script.Steps.push_back({{}, [&, I] { DrawBall(PaintBox, 5 * I, 5, 0xFF0000); }, false});
    Script.Steps.push_back({{{K::kShown}}, {}, true});
    const std::vector<TPut> Puts = Play(Script, Form);
    ASSERT_EQ(Puts.size(), 2u);
    const std::vector<TRect> Whole = {{0, 0, 431, 338}};
    EXPECT_EQ(Puts[1].Rects, Whole);
}

// The user's close ends the loop in silence; another program's destroying the window ends it
// the same way, with a word about why. The first of them in a turn is the one.
TEST(Display, AClosedWindowEndsTheLoopAndADestroyedOneSaysSo) {
    struct TCase {
        std::vector<TWindowEvent> Events;
        const char* Said;
    };
    const char* const Destroyed = ": the window was destroyed by another program\n";
    for (const TCase& Case : {TCase{{{K::kClosed}}, ""}, TCase{{{K::kDestroyed}}, Destroyed},
                              TCase{{{K::kClosed}, {K::kDestroyed}}, ""},
                              TCase{{{K::kDestroyed}, {K::kClosed}}, Destroyed}}) {
        TTestForm Form;
        TScript Script;
        Script.Steps = {{{{K::kShown}}, {}, false},
                        {Case.Events, {}, false},
                        {{}, [] { ADD_FAILURE() << "the loop went on"; }, false}};
        testing::internal::CaptureStderr();
        Play(Script, Form);
        const std::string Said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Said, *Case.Said ? platform::ProgramName() + Case.Said : "");
    }
}

// A window is made larger only where the memory left holds what its frames add; else the loop
// ends with the words that say so, before anything is made at that size. The frames of a
// window of 2000 x 2000 already held are given back as its next frames are made: a little
// larger needs room only for what it adds, and for the paint box's new pixels, which are made
// while the old ones are still there.
TEST(Display, AWindowIsMadeLargerOnlyWithinTheMemoryLeft) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct TCase {
        const char* Name;
        platform::TWindowSize From, To;
        std::optional<std::uint64_t> Left; // while the window goes From, To
        bool Followed;
    };
    const TCase Cases[] = {
        {"no bound", {431, 338, 1}, {4000, 3000, 1}, std::nullopt, true},
        {"room for its frames", {431, 338, 1}, {4000, 3000, 1}, 256 * MiB, true},
        {"too little room", {431, 338, 1}, {4000, 3000, 1}, 96 * MiB, false},
        {"a little larger, with room for what it adds",
         {2000, 2000, 1},
         {2001, 2001, 1},
         40 * MiB,
         true},
        {"a little larger, with no room for the paint box's new pixels",
         {2000, 2000, 1},
         {2001, 2001, 1},
         28 * MiB,
         false},
        {"at scale 2, room for its frames", {862, 676, 2}, {4000, 3000, 2}, 96 * MiB, true},
        {"at scale 2, too little room", {862, 676, 2}, {4000, 3000, 2}, 64 * MiB, false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTestForm Form;
        TScript Script;
        std::optional<std::uint64_t> Left;
        const auto To = [&](const platform::TWindowSize& Size) {
            return TWindowEvent{K::kResized, Size.Width, Size.Height, Size.Scale};
        };
        Script.Made = {431 * Case.From.Scale, 338 * Case.From.Scale, Case.From.Scale};
        Script.Steps = {{{{K::kShown}, To(Case.From)}, {}, true},
                        {{To(Case.To)}, [&] { Left = Case.Left; }, true},
                        {}};
        std::vector<TPut> Puts;
        std::string Said;
        try {
            Play(
                Script, Form, [&] { return Left; }, &Puts);
        } catch (const platform::Exception& E) {
            Said = E.what();
        }
        const platform::TWindowSize Shown = Case.Followed ? Case.To : Case.From;
        EXPECT_EQ(Form.ClientWidth(), Shown.Width / Shown.Scale);
        EXPECT_EQ(Form.ClientHeight(), Shown.Height / Shown.Scale);
        ASSERT_FALSE(Puts.empty());
        EXPECT_EQ(Puts.back().Width, Shown.Width);
        EXPECT_EQ(Said, Case.Followed
                            ? ""
                            : "not enough memory for a window of " + std::to_string(Case.To.Width) +
                                  " x " + std::to_string(Case.To.Height));
    }
}

// A window whose first frames the memory left does not hold is not made at all.
TEST(Display, AWindowIsNotMadeWhereTheMemoryLeftDoesNotHoldItsFirstFrames) {
    TTestForm Form;
    TScript Script;
    std::vector<TPut> Puts;
    platform::TDisplay Display(std::make_unique<TScriptedEdge>(Script, Puts),
                               [] { return std::optional<std::uint64_t>(8 * 1024 * 1024); });
    try {
        Display.AddWindow(Form, {});
        ADD_FAILURE() << "the window was made";
    } catch (const platform::Exception& E) {
        EXPECT_STREQ(E.what(), "not enough memory for a window of 431 x 338");
    }
}

// Whatever a display's name holds, the line that names it stays one line, and shows it all.
TEST(Words, ADisplaysNameIsShownOnOneLine) {
    EXPECT_EQ(platform::CannotOpen(":0\nX", "no X server answers there"),
              "cannot open display: :0\\nX (no X server answers there)");
    EXPECT_EQ(platform::Lost(std::string(":1\t\x1b[2J\0z", 9)),
              "lost the connection to the display :1\\t\\x1b[2J\\x00z");
    EXPECT_EQ(platform::CannotOpen({}, "DISPLAY is not set"),
              "cannot open display: DISPLAY is not set");
}

TEST(Display, AProgramHasOneWindow) {
    TTestForm Form;
    TScript Script;
    std::vector<TPut> Puts;
    platform::TDisplay Display(std::make_unique<TScriptedEdge>(Script, Puts));
    Display.AddWindow(Form, {});
    try {
        Display.AddWindow(Form, {});
        ADD_FAILURE() << "a second window was made";
    } catch (const platform::Exception& E) {
        EXPECT_STREQ(E.what(), "a program has one window");
    }
}

} // namespace

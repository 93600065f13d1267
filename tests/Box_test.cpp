// The box the program shows when it fails after its display has opened, as the user sees it on
// X servers of each depth a TrueColor visual comes in: its caption, its words whole in the core
// font, its OK button, its colours exact, the program's icon; answered by a click on OK, by
// Return, by Escape, or by the window manager's close, after which the program ends with status
// 1 and its one line, leaving nothing behind.

#include "WindowManager.h"
#include "XHarness.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

// What the second ball's thread failing makes the program say (see tests/fault).
constexpr const char* kMessage = "cannot start a ball: Resource temporarily unavailable";

// The box's colours, as 0xRRGGBB: the message's white, the band below it, the text, the button
// and its frame.
constexpr unsigned long kBoxColours[] = {0xFFFFFF, 0xF0F0F0, 0x000000, 0xE1E1E1, 0x0078D7};
constexpr unsigned long kText = 0x000000, kButtonFace = 0xE1E1E1;

enum class TAnswer { kClick, kReturn, kEscape, kClose };

struct TBoxCase {
    const char* Name;
    const char* Depth;
    TAnswer Answer;
    const char* Screen = "1280x1024"; // a narrow one makes the message take several lines
};

void PrintTo(const TBoxCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Text as the core font "fixed" draws it, set pixel for pixel: drawn by the test through its
// own connection, the way the program draws it.
struct TDrawn {
    int Width = 0, Height = 0;
    std::vector<bool> Set;
};

class BoxSeen : public XTest {
protected:
    BoxSeen() : XTest(/*OwnServer=*/true) {}

    // The program on the server called Name, its second ball's thread failing to start.
    static std::vector<std::string> Failing(const std::string& Name) {
        return WithFailingThread(TProgram::EnvironmentFor(Name), 2);
    }

    TDrawn Draw(const std::string& Text) {
        TDrawn Drawn;
        XFontStruct* Font = XLoadQueryFont(m_display, "fixed");
        if (!Font)
            return Drawn;
        Drawn.Width = XTextWidth(Font, Text.data(), int(Text.size()));
        Drawn.Height = Font->ascent + Font->descent;
        const Pixmap Bits = XCreatePixmap(m_display, DefaultRootWindow(m_display),
                                          unsigned(Drawn.Width), unsigned(Drawn.Height), 1);
        XGCValues Values{};
        Values.font = Font->fid;
        Values.foreground = 0;
        const GC Pen = XCreateGC(m_display, Bits, GCFont | GCForeground, &Values);
        XFillRectangle(m_display, Bits, Pen, 0, 0, unsigned(Drawn.Width), unsigned(Drawn.Height));
        XSetForeground(m_display, Pen, 1);
        XDrawString(m_display, Bits, Pen, 0, Font->ascent, Text.data(), int(Text.size()));
        XImage* Image = XGetImage(m_display, Bits, 0, 0, unsigned(Drawn.Width),
                                  unsigned(Drawn.Height), 1, ZPixmap);
        for (int Y = 0; Image && Y < Drawn.Height; ++Y)
            for (int X = 0; X < Drawn.Width; ++X)
                Drawn.Set.push_back(XGetPixel(Image, X, Y) != 0);
        if (Image)
            XDestroyImage(Image);
        XFreeGC(m_display, Pen);
        XFreePixmap(m_display, Bits);
        XFreeFont(m_display, Font);
        return Drawn;
    }

    // Where the picture shows Text exactly as drawn, in the text's colour on anything else;
    // (-1, -1) where it does not.
    static std::pair<int, int> Find(const TPicture& Picture, const TDrawn& Text) {
        const unsigned long Ink = Picture.Shown(kText);
        for (int Y = 0; Y + Text.Height <= Picture.Height; ++Y)
            for (int X = 0; X + Text.Width <= Picture.Width; ++X) {
                bool Same = true;
                for (int TY = 0; TY < Text.Height && Same; ++TY)
                    for (int TX = 0; TX < Text.Width && Same; ++TX)
                        Same = (Picture.At(X + TX, Y + TY) == Ink) ==
                               Text.Set[std::size_t(TY * Text.Width + TX)];
                if (Same)
                    return {X, Y};
            }
        return {-1, -1};
    }

    // The program's children, while it runs: the box must be none of them.
    static std::string Children(pid_t Pid) {
        std::string All;
        const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
        std::error_code Error;
        for (const auto& Task : std::filesystem::directory_iterator(Tasks, Error)) {
            std::ifstream File(Task.path() / "children");
            std::stringstream Text;
            Text << File.rdbuf();
            All += Text.str();
        }
        return All;
    }

    // What a pager or a task bar sends for the window manager to close a window.
    void AskTheManagerToClose(Window W) {
        XEvent Event{};
        Event.xclient.type = ClientMessage;
        Event.xclient.window = W;
        Event.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
        Event.xclient.format = 32;
        Event.xclient.data.l[0] = CurrentTime;
        Event.xclient.data.l[1] = 2; // from a pager
        XSendEvent(m_display, DefaultRootWindow(m_display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &Event);
        XFlush(m_display);
    }

    // xdotool on the test's server; its status, -1 when it did not end within a while.
    int Xdotool(std::vector<std::string> Words) {
        Words.insert(Words.begin(), "xdotool");
        const pid_t Pid = SpawnQuietly(Words, TProgram::EnvironmentFor(Server().Name()));
        return WaitForChild(Pid);
    }

    // Where W's top left corner is on the screen.
    std::pair<int, int> OnScreen(Window W) {
        int X = 0, Y = 0;
        Window Child;
        XTranslateCoordinates(m_display, W, DefaultRootWindow(m_display), 0, 0, &X, &Y, &Child);
        return {X, Y};
    }
};

class Box : public BoxSeen, public testing::WithParamInterface<TBoxCase> {};

TEST_P(Box, ShowsTheMessageInExactColoursAndIsAnswered) {
    const TBoxCase& Case = GetParam();
    const std::string Name = StartServer(
        {"Xvfb", "-screen", "0", std::string(Case.Screen) + "x" + Case.Depth, "-nolisten", "tcp"});
    ASSERT_NE(Name, "");
    std::unique_ptr<TWindowManager> Manager;
    if (Case.Answer == TAnswer::kClose) {
        Manager = std::make_unique<TWindowManager>(Name, m_display);
        ASSERT_TRUE(Manager->Ready()) << "openbox did not start";
    }
    TProgram Program(Failing(Name));
    const Window W = FindWindow(Program, "pelotas");
    ASSERT_NE(W, 0u) << "no box called pelotas: " << Program.Stderr();

    // Every word of the message, and OK, as the font draws them; the box is drawn once it has
    // been mapped, so the words may come a moment after the window.
    std::vector<std::string> Words;
    std::istringstream Message(kMessage);
    for (std::string Word; Message >> Word;)
        Words.push_back(Word);
    std::vector<TDrawn> Drawn;
    for (const std::string& Word : Words)
        Drawn.push_back(Draw(Word));
    const TDrawn Ok = Draw("OK");
    ASSERT_GT(Ok.Width, 0) << "the server has no font called fixed";
    TPicture Picture;
    std::pair<int, int> OkAt;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Picture = Grab(W);
            OkAt = Find(Picture, Ok);
            return OkAt.first >= 0;
        },
        5s))
        << "no OK in the box";
    for (std::size_t I = 0; I < Words.size(); ++I)
        EXPECT_GE(Find(Picture, Drawn[I]).first, 0) << "the word '" << Words[I] << "' is missing";

    // Exactly the box's colours as this visual shows them, each of them, and nothing else.
    std::vector<unsigned long> Shown;
    for (unsigned long Rgb : kBoxColours) {
        Shown.push_back(Picture.Shown(Rgb));
        EXPECT_GT(Picture.Count([&](unsigned long P) { return P == Shown.back(); }), 0)
            << std::hex << "no pixel of 0x" << Rgb << " (0x" << Shown.back() << " here)";
    }
    const long Others = Picture.Count(
        [&](unsigned long P) { return std::find(Shown.begin(), Shown.end(), P) == Shown.end(); });
    EXPECT_EQ(Others, 0) << "pixels of colours the box does not have";
    // OK on the button: its face all around the word.
    EXPECT_EQ(Picture.At(OkAt.first - 2, OkAt.second + Ok.Height / 2), Picture.Shown(kButtonFace));
    EXPECT_EQ(Picture.At(OkAt.first + Ok.Width + 1, OkAt.second + Ok.Height / 2),
              Picture.Shown(kButtonFace));
    EXPECT_LE(Picture.Width, DisplayWidth(m_display, 0)) << "wider than the screen";

    // The program's icon, and what says the window manager's close is answered.
    std::vector<unsigned long> Sizes;
    for (const TIcon& Icon : Icons(W))
        Sizes.push_back(Icon.Width);
    EXPECT_EQ(Sizes, (std::vector<unsigned long>{16, 32, 48, 64})) << "_NET_WM_ICON";
    Atom* Protocols = nullptr;
    int Count = 0;
    const Atom Delete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    ASSERT_TRUE(XGetWMProtocols(m_display, W, &Protocols, &Count));
    EXPECT_NE(std::find(Protocols, Protocols + Count, Delete), Protocols + Count);
    XFree(Protocols);
    EXPECT_EQ(Children(Program.Pid()), "") << "the box is a process of its own";

    ASSERT_EQ(Program.Wait(0s), std::nullopt) << "it ended before the box was answered";
    const auto [Left, Top] = OnScreen(W);
    switch (Case.Answer) {
    case TAnswer::kClick:
        ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(Left + OkAt.first + Ok.Width / 2),
                           std::to_string(Top + OkAt.second + Ok.Height / 2), "click", "1"}),
                  0);
        break;
    case TAnswer::kReturn:
        ASSERT_EQ(Xdotool({"key", "Return"}), 0);
        break;
    case TAnswer::kEscape:
        ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
        break;
    case TAnswer::kClose:
        AskTheManagerToClose(W);
        break;
    }
    EXPECT_EQ(Program.Wait(5s), std::optional<int>(1)) << "not answered";
    EXPECT_EQ(Program.Stderr(), std::string("pelotas: ") + kMessage + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Box,
    testing::Values(TBoxCase{"Depth16Click", "16", TAnswer::kClick},
                    TBoxCase{"Depth16Return", "16", TAnswer::kReturn},
                    TBoxCase{"Depth16Escape", "16", TAnswer::kEscape},
                    TBoxCase{"Depth16ManagerClose", "16", TAnswer::kClose},
                    TBoxCase{"Depth24Click", "24", TAnswer::kClick},
                    TBoxCase{"Depth24Return", "24", TAnswer::kReturn},
                    TBoxCase{"Depth24Escape", "24", TAnswer::kEscape},
                    TBoxCase{"Depth24ManagerClose", "24", TAnswer::kClose},
                    TBoxCase{"Depth30Click", "30", TAnswer::kClick},
                    TBoxCase{"Depth30Return", "30", TAnswer::kReturn},
                    TBoxCase{"Depth30Escape", "30", TAnswer::kEscape},
                    TBoxCase{"Depth30ManagerClose", "30", TAnswer::kClose},
                    TBoxCase{"Depth15Return", "15", TAnswer::kReturn},
                    // Too narrow for the message on one line: it wraps, every word still shown.
                    TBoxCase{"NarrowScreenClick", "24", TAnswer::kClick, "320x480"},
                    TBoxCase{"NarrowScreenManagerClose", "16", TAnswer::kClose, "320x480"}),
    [](const testing::TestParamInfo<TBoxCase>& Info) { return std::string(Info.param.Name); });

// The X server goes away while the box waits for its answer: the program ends at once, with
// the status and the one line it was going to end with.
TEST_F(BoxSeen, AServerGoneUnderTheBoxEndsItWithItsLine) {
    const std::string Name =
        StartServer({"Xvfb", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    ASSERT_NE(Name, "");
    TProgram Program(Failing(Name));
    const Window W = FindWindow(Program, "pelotas");
    ASSERT_NE(W, 0u) << "no box called pelotas: " << Program.Stderr();
    ASSERT_TRUE(
        WaitUntil([&] { return Grab(W).Count([](unsigned long P) { return P == 0; }) > 0; }, 5s))
        << "the box shows no text";
    Connect(""); // the test's own connection goes first: Xlib ends a process that loses one
    Server().Kill();
    EXPECT_EQ(Program.Wait(5s), std::optional<int>(1)) << "the box outlived its server";
    EXPECT_EQ(Program.Stderr(), std::string("pelotas: ") + kMessage + "\n");
}

} // namespace

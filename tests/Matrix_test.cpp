// The program as its users meet it, in one table of desktops: with and without a window manager,
// on this machine and over a link 10 ms away each way, at depth 16 (TrueColor, and DirectColor
// by default), at scale 2, on the second screen of a server, on a Wayland compositor, in a
// memory cgroup, and in sandboxes where the server does not see the program's shared memory;
// and in each, from one table of scenarios, what a user sees and does: the balls at their
// speed, the ways it ends, a window destroyed under it, growing, resizing, hiding and covering,
// an error at start-up, a window made larger than its memory allows. Each test is one scenario
// on one desktop, named Matrix/Scenario.Desktop. A screen shown by two monitors of different
// sizes is one more desktop.

#include "Balls.h"
#include "BusyCpu.h"
#include "Compositor.h"
#include "DelayProxy.h"
#include "IpcNamespace.h"
#include "MemoryCgroup.h"
#include "WindowManager.h"
#include "XHarness.h"

// After the harness: Xlib's macros.
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xharness;
using namespace std::chrono_literals;

// How the program reaches its display.
enum class TReach {
    kLocal,   // the X server's own socket
    kDelayed, // TCP, through a proxy that holds everything 10 ms each way
    kWayland, // weston, its output a window on the X server
    kSway,    // sway, headless: the test sees its output in grim's screenshots
};

// A part of the screen one monitor shows.
struct TArea {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TArea&) const = default;
};

struct TCell {
    const char* Name;
    std::vector<std::string> Server; // the X server: Xvfb and its arguments
    bool WindowManager = false;      // openbox on it
    TReach Reach = TReach::kLocal;
    int Screen = 0;                            // the screen of the server the program is given
    std::vector<TArea> Monitors = {};          // that show screen 0, the primary first; or none
    std::vector<std::string> Environment = {}; // the program's, besides its display
    int Scale = 1;                             // screen pixels a side to each of the form's
    bool Busy = false; // a real-time busy loop on one of the two CPUs the program may use
    TIpc Ipc = {};     // where the program's shared memory is not what the server sees
    // Where not 0, the program runs in a memory cgroup of this many bytes, as in a systemd unit
    // or a container.
    std::uint64_t Memory = 0;
    // How soon it ends once asked: within a second on the plain desktop, as on the one the
    // rest of the end-to-end tests run on; a frame, a slow link, a compositor, another visual
    // or scale, a second screen or a busy CPU may take longer.
    Clock::duration Answers = 2s;
};

std::vector<std::string> Xvfb(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), "Xvfb");
    return Arguments;
}

// Room for the window and its frame, grown to 600 x 450 or covered with a margin.
const std::vector<std::string> kDesktop = {"-screen", "0", "1024x768x24"};

std::vector<std::string> With(std::vector<std::string> Words, std::vector<std::string> More) {
    Words.insert(Words.end(), More.begin(), More.end());
    return Words;
}

const std::vector<TCell> kCells = {
    {.Name = "Plain", .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})), .Answers = 1s},
    {.Name = "Delayed",
     .Server = Xvfb(With(kDesktop, {"-listen", "tcp"})),
     .Reach = TReach::kDelayed},
    {.Name = "Openbox",
     .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})),
     .WindowManager = true},
    {.Name = "OpenboxDelayed",
     .Server = Xvfb(With(kDesktop, {"-listen", "tcp"})),
     .WindowManager = true,
     .Reach = TReach::kDelayed},
    {.Name = "Depth16", .Server = Xvfb({"-screen", "0", "800x600x16", "-nolisten", "tcp"})},
    // The default visual DirectColor, its colour ramp left as the server sets it.
    {.Name = "DirectColor16",
     .Server = Xvfb({"-screen", "0", "800x600x16", "-cc", "5", "-nolisten", "tcp"})},
    {.Name = "Scale2",
     .Server = Xvfb({"-screen", "0", "2000x1500x24", "-nolisten", "tcp"}),
     .Environment = {"GDK_SCALE=2"},
     .Scale = 2},
    {.Name = "SecondScreen",
     .Server =
         Xvfb({"-screen", "0", "800x600x24", "-screen", "1", "800x600x24", "-nolisten", "tcp"}),
     .Screen = 1},
    // Monitors as xrandr --setmonitor sets them: the form's place on the small one, on which
    // the scale asked for does not fit.
    {.Name = "TwoMonitors",
     .Server = Xvfb({"-screen", "0", "1920x1024x24", "-nolisten", "tcp"}),
     .Monitors = {{0, 0, 640, 480}, {640, 0, 1280, 1024}},
     .Environment = {"GDK_SCALE=2"}},
    {.Name = "Weston",
     .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})),
     .Reach = TReach::kWayland},
    // The X server only for the test's own fixture: the program and the test see sway alone.
    {.Name = "Sway", .Server = Xvfb({"-nolisten", "tcp"}), .Reach = TReach::kSway},
    {.Name = "SwayScale2",
     .Server = Xvfb({"-nolisten", "tcp"}),
     .Reach = TReach::kSway,
     .Scale = 2},
    {.Name = "BusyCpu", .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})), .Busy = true},
    {.Name = "MemoryCgroup",
     .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})),
     .Memory = 300 * 1024 * 1024},
    // In a container started without the host's IPC: the server cannot see the program's
    // segments, or (Clashing) sees others of the same ids, of its own namespace.
    {.Name = "OwnIpc", .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})), .Ipc = {.Own = true}},
    {.Name = "OwnIpcClashing",
     .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})),
     .Ipc = {.Own = true, .Clashing = true}},
    // A kernel.shmmax below the first frame (431 x 338, 4 bytes a pixel: 582712 bytes), and one
    // above it but below the frame of a window grown to 600 x 450.
    {.Name = "ShmmaxAtStart",
     .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})),
     .Ipc = {.Shmmax = 100000}},
    {.Name = "ShmmaxAtResize",
     .Server = Xvfb(With(kDesktop, {"-nolisten", "tcp"})),
     .Ipc = {.Shmmax = 1000000, .SharedAtFirst = true}},
};

// Where one ball is in one picture: the box round its colour, and how many pixels show it.
struct TSpot {
    long Pixels = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    // One more of the ball's pixels, at X, Y of the form.
    void Add(int X, int Y) {
        if (Pixels++ == 0)
            Left = Right = X, Top = Bottom = Y;
        Left = std::min(Left, X);
        Right = std::max(Right, X);
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
    }
};
struct TSample {
    Clock::time_point Taken;
    std::vector<TSpot> Spots; // one a ball followed
};

// Pictures of a part of a window, many a second, through shared memory (MIT-SHM): the server
// writes each straight into memory the test reads, nothing goes through the connection and
// nothing is converted, so that taking them leaves the CPU to the program. Each ball is
// looked for by its pixel value on the window's visual.
class TSharedPictures {
public:
    TSharedPictures(Display* Connection, Window W, int Left, int Top, int Width, int Height)
        : m_display(Connection), m_window(W), m_left(Left), m_top(Top) {
        XWindowAttributes Attributes;
        if (!XShmQueryExtension(Connection) || !XGetWindowAttributes(Connection, W, &Attributes))
            return;
        m_visual = *Attributes.visual;
        m_image = XShmCreateImage(Connection, Attributes.visual, unsigned(Attributes.depth),
                                  ZPixmap, nullptr, &m_segment, unsigned(Width), unsigned(Height));
        if (!m_image)
            return;
        m_segment.shmid =
            shmget(IPC_PRIVATE, std::size_t(m_image->bytes_per_line * Height), IPC_CREAT | 0600);
        if (m_segment.shmid < 0)
            return;
        m_segment.shmaddr = m_image->data = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
        m_segment.readOnly = False;
        m_attached = m_segment.shmaddr != reinterpret_cast<char*>(-1) &&
                     XShmAttach(Connection, &m_segment) && XSync(Connection, False);
        shmctl(m_segment.shmid, IPC_RMID, nullptr); // gone once both have let go
    }
    TSharedPictures(const TSharedPictures&) = delete;
    TSharedPictures& operator=(const TSharedPictures&) = delete;
    ~TSharedPictures() {
        if (m_attached)
            XShmDetach(m_display, &m_segment);
        XSync(m_display, False);
        if (m_segment.shmaddr && m_segment.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(m_segment.shmaddr);
        if (m_image) {
            m_image->data = nullptr;
            XDestroyImage(m_image);
        }
    }

    bool Ready() const { return m_attached; }

    // 0xRRGGBB as this visual stores it.
    unsigned long PixelOf(unsigned long Rgb) const {
        const unsigned long Masks[3] = {m_visual.red_mask, m_visual.green_mask, m_visual.blue_mask};
        unsigned long Pixel = 0;
        for (int C = 0; C < 3; ++C) {
            const int Bits = std::popcount(Masks[C]), Shift = std::countr_zero(Masks[C]);
            const unsigned long Channel = (Rgb >> (16 - 8 * C)) & 0xFF;
            Pixel |= (Bits >= 8 ? Channel << (Bits - 8) : Channel >> (8 - Bits)) << Shift;
        }
        return Pixel;
    }

    // Where each of the pixel values Balls shows, in the form's pixels: one screen pixel of
    // each block of Scale x Scale is read. False when the window cannot be read.
    bool Take(const std::vector<unsigned long>& Balls, int Scale, TSample& Sample) {
        const Clock::time_point Asked = Clock::now();
        if (!XShmGetImage(m_display, m_window, m_image, m_left, m_top, AllPlanes))
            return false;
        Sample.Taken = Asked + (Clock::now() - Asked) / 2;
        Sample.Spots.assign(Balls.size(), {});
        Find(Balls, Scale, Sample.Spots.data());
        return true;
    }

private:
    // The sanitizers are left out of this one loop: it reads only what the server wrote and
    // writes only the test's own spots, and instrumented it would take the CPU from the balls.
    __attribute__((no_sanitize("address", "thread", "undefined"))) void
    Find(const std::vector<unsigned long>& Balls, int Scale, TSpot* Spots) const {
        const unsigned long Mask = m_visual.red_mask | m_visual.green_mask | m_visual.blue_mask;
        const unsigned long White = PixelOf(kWhite);
        for (int Y = 0; Y < m_image->height; Y += Scale) {
            const char* Row = m_image->data + Y * m_image->bytes_per_line;
            for (int X = 0; X < m_image->width; X += Scale) {
                unsigned long P = 0;
                if (m_image->bits_per_pixel == 32)
                    P = reinterpret_cast<const std::uint32_t*>(Row)[X];
                else if (m_image->bits_per_pixel == 16)
                    P = reinterpret_cast<const std::uint16_t*>(Row)[X];
                else
                    P = XGetPixel(m_image, X, Y);
                P &= Mask;
                if (P == White)
                    continue;
                for (std::size_t B = 0; B < Balls.size(); ++B)
                    if (P == Balls[B])
                        Spots[B].Add(X / Scale, Y / Scale);
            }
        }
    }

    Display* m_display;
    Window m_window;
    int m_left, m_top;
    Visual m_visual{};
    XImage* m_image = nullptr;
    XShmSegmentInfo m_segment{};
    bool m_attached = false;
};

// One ball's speed along one axis in the form's pixels a second. The pictures come faster than
// the frames or slower; what counts is each change the ball shows, at the time it first shows
// (halfway between the picture before and the one that shows it). The speed is the distance
// from one change to the next over the time between them, where the ball was whole at both
// (no other ball over it). A bounce cuts a step short: it lies in the step in which the way
// the ball goes turned or in the one before, so both are left out.
std::optional<double> SpeedAlong(const std::vector<TSample>& Samples, std::size_t Ball,
                                 bool Across) {
    long Whole = 0;
    for (const TSample& Sample : Samples)
        Whole = std::max(Whole, Sample.Spots[Ball].Pixels);
    struct TChange {
        Clock::time_point Shown;
        double At; // the centre of the ball's box
        bool Seen; // whole
    };
    std::vector<TChange> Changes;
    for (std::size_t I = 0; I < Samples.size(); ++I) {
        const TSpot& Spot = Samples[I].Spots[Ball];
        const TChange Change = {I == 0 ? Samples[0].Taken
                                       : Samples[I - 1].Taken +
                                             (Samples[I].Taken - Samples[I - 1].Taken) / 2,
                                (Across ? Spot.Left + Spot.Right : Spot.Top + Spot.Bottom) / 2.0,
                                Spot.Pixels * 100 >= Whole * 95};
        if (Changes.empty() || Change.At != Changes.back().At || Change.Seen != Changes.back().Seen)
            Changes.push_back(Change);
    }
    // The steps between changes, the first one left out: it began before the pictures did.
    struct TStep {
        double Distance, Seconds;
        int Sign; // 0: not seen whole at both ends
        bool Kept;
    };
    std::vector<TStep> Steps;
    for (std::size_t I = 2; I < Changes.size(); ++I) {
        const TChange &From = Changes[I - 1], &To = Changes[I];
        const double Moved = To.At - From.At;
        const bool Seen = From.Seen && To.Seen;
        Steps.push_back({std::fabs(Moved),
                         std::chrono::duration<double>(To.Shown - From.Shown).count(),
                         Seen ? (Moved > 0) - (Moved < 0) : 0, Seen});
    }
    std::optional<std::size_t> LastMoved;
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        if (Steps[I].Sign == 0)
            continue;
        if (LastMoved && Steps[*LastMoved].Sign != Steps[I].Sign)
            for (std::size_t J = *LastMoved; J <= I; ++J)
                Steps[J].Kept = false;
        LastMoved = I;
    }
    double Distance = 0, Seconds = 0;
    for (const TStep& Step : Steps)
        if (Step.Kept) {
            Distance += Step.Distance;
            Seconds += Step.Seconds;
        }
    if (Seconds < 0.4)
        return std::nullopt;
    return Distance / Seconds;
}

// Where each of the colours Balls (0xRRGGBB) shows in Picture, in the form's pixels: one
// screen pixel of each block of Scale x Scale is read.
template <class TPicture>
std::vector<TSpot> SpotsIn(const TPicture& Picture, const std::vector<unsigned long>& Balls,
                           int Scale) {
    std::vector<TSpot> Spots(Balls.size());
    for (int Y = 0; Y < Picture.Height; Y += Scale)
        for (int X = 0; X < Picture.Width; X += Scale) {
            const unsigned long P = Picture.At(X, Y);
            for (std::size_t B = 0; B < Balls.size(); ++B)
                if (P == Balls[B])
                    Spots[B].Add(X / Scale, Y / Scale);
        }
    return Spots;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

// A storm of resizes, as a drag or a tiling window manager makes them, some to a single pixel
// wide or high: presents race them. Sizes are drawn from 1 up to Widest x Highest.
struct TStorm {
    int Resizes;
    unsigned Widest, Highest;
    // Now and then sizes the server refuses (0 x 0) or that no screen holds (a pixel by 2000,
    // 4000 x 3000).
    bool Odd = false;
    // The time between resizes; none: a round trip every third lets presents fall between.
    Clock::duration Pace = Clock::duration::zero();
    int CloseAfter = -1; // the resize the close comes after; -1: after the storm
    // After the storm, back to the window's first size: the balls are shown again, none cut by
    // the window's edge, within Back.
    std::optional<Clock::duration> Back = std::nullopt;
    // How soon it ends once the close comes; none: as the desktop answers (its cell's).
    std::optional<Clock::duration> Ends = std::nullopt;
};

// A test of one scenario on one desktop: its X server (the test talks to it directly, never
// through the proxy), the window manager, proxy or compositor the desktop has, and the display
// the program is given.
class Matrix : public XTest {
public:
    using TRun = std::function<void(Matrix&)>;
    Matrix(const TCell& Cell, TRun Scenario)
        : XTest(/*OwnServer=*/true), m_cell(Cell), m_run(std::move(Scenario)) {}
    void TestBody() override { m_run(*this); }

    void ShowsTheBallsAtTheirSpeed();
    void ClosesWithStatusZero();
    void EndsOnASignal(int Signal);
    void StoppedWhileItStops();
    void MoreSignalsWhileItClosesEndItAsTheFirst();
    void AWindowDestroyedByAnotherProgramEndsIt();
    void TheBallsFollowTheWindowWhenItGrows();
    void AResizeStorm(const TStorm& Storm);
    void HiddenOrCoveredAndShownAgain();
    void ForgedEventsChangeNothing();
    void MadeLargerThanItsMemoryItSaysSo();
    void AStartUpErrorIsShownAndSaidInOneLine();
    void AStopWhileTheBoxIsUpLeavesNothingBehind();
    void ACompositorGoneUnderItIsSaidInOneLine();
    void TheOutputResizedUnderIt(int Resizes);
    void OnAnotherWorkspaceAndBack();
    void MaximisedAndPutBack();
    void TheWindowOpensWhollyOnOneMonitor();

protected:
    void SetUp() override {
        XTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (m_cell.Ipc.Set()) {
            m_ipc = std::make_unique<TIpcNamespaces>(m_cell.Ipc);
            if (!m_ipc->Ready())
                GTEST_SKIP() << m_ipc->Why();
        }
        {
            const auto AtServer = AtServersIpc();
            ASSERT_NE(StartServer(m_cell.Server), "") << "the X server did not start";
        }
        if (!m_cell.Monitors.empty()) {
            SetMonitors(m_cell.Monitors);
            ASSERT_EQ(Monitors(), m_cell.Monitors) << "the server did not take the monitors";
        }
        if (m_cell.Busy) {
            m_busy = std::make_unique<TBusyCpu>();
            if (!m_busy->Ready())
                GTEST_SKIP() << m_busy->Why();
        }
        if (m_cell.Memory) {
            m_cgroup = std::make_unique<TMemoryCgroup>(m_cell.Memory);
            if (!m_cgroup->Ready())
                GTEST_SKIP() << m_cgroup->Why();
        }
        if (m_cell.WindowManager) {
            m_windowManager = std::make_unique<TWindowManager>(Server().Name(), m_display);
            ASSERT_TRUE(m_windowManager->Ready()) << "openbox did not start";
        }
        switch (m_cell.Reach) {
        case TReach::kLocal:
            m_name = Server().Name() + (m_cell.Screen ? "." + std::to_string(m_cell.Screen) : "");
            break;
        case TReach::kDelayed:
            m_proxy = std::make_unique<TDelayProxy>(6000 + Server().Number(), 10ms);
            if (const TDisplayRange Range = TestDisplays(); !m_proxy->Listening())
                FAIL() << "no display number for the proxy"
                       << (!Range.Error.empty() ? ": " + Range.Error
                           : Range.Set          ? " in " + Range.Named()
                                                : "");
            m_name = "localhost:" + std::to_string(m_proxy->Number());
            break;
        case TReach::kWayland:
            // Drawn with pixman: weston's GL renderer runs on the CPU here (llvmpipe), and on a
            // machine of two takes it from the balls.
            m_compositor = std::make_unique<TCompositor>(
                std::vector<std::string>{"--backend=x11-backend.so", "--use-pixman", "--width=800",
                                         "--height=600"},
                Server().Name());
            ASSERT_TRUE(m_compositor->Ready()) << "weston did not start";
            break;
        case TReach::kSway:
            m_sway = std::make_unique<TSway>(1280, 1024, m_cell.Scale);
            ASSERT_TRUE(m_sway->Ready()) << "sway did not start";
            break;
        }
    }

    void TearDown() override {
        if (m_ipc && m_ipc->Ready()) {
            EXPECT_TRUE(m_ipc->ClashingUntouched())
                << "the server wrote into a segment of its own namespace, not the program's";
        }
        XTest::TearDown();
    }

    // While it lives, what the test makes and starts is in the server's IPC namespace.
    std::unique_ptr<TIpcNamespaces::TAtServer> AtServersIpc() const {
        return m_ipc ? std::make_unique<TIpcNamespaces::TAtServer>(*m_ipc) : nullptr;
    }

    // The program's environment on this desktop, with More.
    std::vector<std::string> Environment(const std::vector<std::string>& More = {}) const {
        std::vector<std::string> Environment =
            m_compositor ? With(m_compositor->Environment(), m_cell.Environment)
            : m_sway     ? With(m_sway->Environment(), m_cell.Environment)
                         : TProgram::EnvironmentFor(m_name, m_cell.Environment);
        return With(Environment, More);
    }

    // The program's window, once mapped, on the screen it was given; 0 when none is, or the
    // program has ended.
    Window ProgramWindow(TProgram& Program) {
        Window W = 0;
        WaitUntil([&] { return (W = FindWindow(Program, kCaption, 0s)) || Program.Wait(0s); }, 10s);
        if (const std::optional<int> Exit = Program.Wait(0s))
            ADD_FAILURE() << "it ended with status " << *Exit << ": " << Program.Stderr();
        XWindowAttributes Attributes;
        if (W && XGetWindowAttributes(m_display, W, &Attributes) &&
            Attributes.root != RootWindow(m_display, m_cell.Screen)) {
            ADD_FAILURE() << "the window is not on screen " << m_cell.Screen;
            return 0;
        }
        return W;
    }

    // The program's windows that are not shown, and why not, for a failure to say.
    std::string Unshown(pid_t Pid) {
        std::string Found;
        const std::function<void(Window, int)> Visit = [&](Window Parent, int Depth) {
            Window Root, Up, *Children = nullptr;
            unsigned Count = 0;
            if (!XQueryTree(m_display, Parent, &Root, &Up, &Children, &Count))
                return;
            for (unsigned I = 0; I < Count; ++I) {
                XWindowAttributes Attributes;
                if (PidOf(Children[I]) == Pid &&
                    XGetWindowAttributes(m_display, Children[I], &Attributes)) {
                    char* Name = nullptr;
                    XFetchName(m_display, Children[I], &Name);
                    Found += std::string(" \"") + (Name ? Name : "") + "\" " +
                             (Attributes.map_state == IsUnmapped     ? "unmapped"
                              : Attributes.map_state == IsUnviewable ? "in an unmapped parent"
                                                                     : "viewable") +
                             (Depth == 0 ? " on the root;" : " in a frame;");
                    if (Name)
                        XFree(Name);
                }
                Visit(Children[I], Depth + 1);
            }
            if (Children)
                XFree(Children);
        };
        for (int Screen = 0; Screen < ScreenCount(m_display); ++Screen)
            Visit(RootWindow(m_display, Screen), 0);
        return Found.empty() ? " none of its windows at all" : Found;
    }

    // Waits until the program shows its balls; the window to look at: the program's on X11,
    // the root on Wayland (where the test sees only the compositor's output, in which Look
    // then finds the paint box).
    std::optional<Window> Shown(TProgram& Program) {
        if (m_sway) {
            // Tiled: the whole output but for sway's title bar and borders. Until sway has asked
            // for that size the window shows at its own, and a box found then would be wrong.
            const Window Root = DefaultRootWindow(m_display);
            const int K = m_cell.Scale;
            if (WaitUntil(
                    [&] {
                        m_paintBox = PaintBoxIn(Screenshot(), false);
                        return m_paintBox && m_paintBox->Width > 431 * K &&
                               m_paintBox->Height > 338 * K && WhiteWithOutlines(Look(Root));
                    },
                    20s))
                return Root;
            ADD_FAILURE() << "sway shows no white window with balls: " << Program.Stderr();
            return std::nullopt;
        }
        if (m_compositor) {
            const Window Root = DefaultRootWindow(m_display);
            if (WaitUntil(
                    [&] {
                        m_paintBox = PaintBoxIn(Grab(Root));
                        return m_paintBox && WhiteWithOutlines(Look(Root));
                    },
                    10s))
                return Root;
            ADD_FAILURE() << "weston shows no white window with balls: " << Program.Stderr();
            return std::nullopt;
        }
        const Window W = ProgramWindow(Program);
        if (!W) {
            ADD_FAILURE() << "no window:" << Unshown(Program.Pid()) << " " << Program.Stderr();
            return std::nullopt;
        }
        if (!WaitUntil([&] { return WhiteWithOutlines(Grab(W)); }, 10s)) {
            ADD_FAILURE() << "never white with balls in it";
            return std::nullopt;
        }
        return W;
    }

    struct TBox {
        int Left, Top, Width, Height;
    };
    // Where the paint box shows on a screen, its size that of a new window (any size where the
    // compositor gives the window one: a tiling one): the rows with more white than balls can
    // cover, and the columns white in most of those rows.
    static std::optional<TBox> PaintBoxIn(const TPicture& Picture, bool NewSize = true) {
        std::optional<int> Top, Bottom, Left, Right;
        for (int Y = 0; Y < Picture.Height; ++Y) {
            int White = 0;
            for (int X = 0; X < Picture.Width; ++X)
                White += Picture.At(X, Y) == kWhite;
            if (White > 431 - 2 * 81) {
                Top = Top.value_or(Y);
                Bottom = Y;
            }
        }
        if (!Top)
            return std::nullopt;
        for (int X = 0; X < Picture.Width; ++X) {
            int White = 0;
            for (int Y = *Top; Y <= *Bottom; ++Y)
                White += Picture.At(X, Y) == kWhite;
            if (White > (*Bottom - *Top + 1) / 2) {
                Left = Left.value_or(X);
                Right = X;
            }
        }
        const TBox Box = {*Left, *Top, *Right - *Left + 1, *Bottom - *Top + 1};
        if (NewSize && (Box.Width != 431 || Box.Height != 338))
            return std::nullopt;
        return Box;
    }

    // What sway's output shows.
    TPicture Screenshot(Clock::time_point* Taken = nullptr) {
        TScreenshot Shot = m_sway->Screenshot(Taken);
        TPicture Picture;
        Picture.Width = Shot.Width;
        Picture.Height = Shot.Height;
        Picture.Pixels = std::move(Shot.Pixels);
        return Picture;
    }

    // The picture of W, cut to the paint box where the window is not the program's own.
    TPicture Look(Window W, Clock::time_point* Taken = nullptr) {
        TPicture Picture = m_sway ? Screenshot(Taken) : Grab(W, Taken);
        if (!m_paintBox || Picture.Pixels.empty())
            return Picture;
        const TBox& Box = *m_paintBox;
        TPicture Cut = Picture;
        Cut.Width = Box.Width;
        Cut.Height = Box.Height;
        Cut.Pixels.clear();
        for (int Y = Box.Top; Y < Box.Top + Box.Height; ++Y)
            for (int X = Box.Left; X < Box.Left + Box.Width; ++X)
                Cut.Pixels.push_back(Picture.At(X, Y));
        return Cut;
    }

    // The balls of the run, among the seeds from Before to After, once the window shows them
    // all in their colours: white around them, black outlines, each ball's colour (those big
    // enough not to be all outline) and no colour but these.
    std::optional<std::vector<TBall>> BallsShown(Window W, unsigned Before, unsigned After) {
        return BallsOfRun([&] { return Look(W); }, Before, After,
                          [](unsigned Seed) { return BallsOf(Seed); }, Whole);
    }
    static bool Whole(const TPicture& Picture, const std::vector<TBall>& Balls) {
        if (!WhiteWithOutlines(Picture))
            return false;
        std::vector<unsigned long> Allowed = {Picture.Shown(kWhite), Picture.Shown(0)};
        for (const TBall& Ball : Balls)
            Allowed.push_back(Picture.Shown(Ball.Rgb()));
        if (Picture.Count([&](unsigned long P) {
                return std::find(Allowed.begin(), Allowed.end(), P) == Allowed.end();
            }) > 0)
            return false;
        return std::all_of(Balls.begin(), Balls.end(), [&](const TBall& Ball) {
            return Ball.Radius < 3 ||
                   Picture.Count([&](unsigned long P) { return P == Picture.Shown(Ball.Rgb()); });
        });
    }

    // True when no ball is cut by the window's edge: a whole ball touches an edge only with its
    // black outline, so any other colour on the edge is a ball partly outside.
    static bool BallsInside(const TPicture& Picture) {
        const auto Whole = [&](int X, int Y) {
            const unsigned long P = Picture.At(X, Y);
            return P == kWhite || P == 0;
        };
        for (int X = 0; X < Picture.Width; ++X)
            if (!Whole(X, 0) || !Whole(X, Picture.Height - 1))
                return false;
        for (int Y = 0; Y < Picture.Height; ++Y)
            if (!Whole(0, Y) || !Whole(Picture.Width - 1, Y))
                return false;
        return true;
    }

    // Sets the monitors that show screen 0, as xrandr --setmonitor does: the first one is the
    // primary and has the screen's output, so that the monitor RANDR makes of it goes.
    void SetMonitors(const std::vector<TArea>& Areas) {
        const Window Root = DefaultRootWindow(m_display);
        int Count = 0;
        if (XRRMonitorInfo* Old = XRRGetMonitors(m_display, Root, False, &Count)) {
            for (int I = 0; I < Count; ++I) // RANDR's own cannot be: the error is ignored
                XRRDeleteMonitor(m_display, Root, Old[I].name);
            XRRFreeMonitors(Old);
        }
        XRRScreenResources* Resources = XRRGetScreenResources(m_display, Root);
        const int Outputs = Resources && Resources->noutput > 0 ? 1 : 0;
        for (std::size_t I = 0; I < Areas.size(); ++I) {
            XRRMonitorInfo* Monitor = XRRAllocateMonitor(m_display, I == 0 ? Outputs : 0);
            const std::string Name = "pelotas-test-" + std::to_string(I);
            Monitor->name = XInternAtom(m_display, Name.c_str(), False);
            Monitor->primary = I == 0;
            Monitor->x = Areas[I].X;
            Monitor->y = Areas[I].Y;
            Monitor->width = Areas[I].Width;
            Monitor->height = Areas[I].Height;
            Monitor->mwidth = Areas[I].Width / 4; // 100 dots to the inch
            Monitor->mheight = Areas[I].Height / 4;
            if (I == 0 && Outputs)
                Monitor->outputs[0] = Resources->outputs[0];
            XRRSetMonitor(m_display, Root, Monitor);
            XFree(Monitor);
        }
        if (Resources)
            XRRFreeScreenResources(Resources);
        XSync(m_display, False);
    }
    // The monitors that show screen 0, the primary first.
    std::vector<TArea> Monitors() {
        std::vector<TArea> Areas;
        int Count = 0;
        XRRMonitorInfo* Infos =
            XRRGetMonitors(m_display, DefaultRootWindow(m_display), True, &Count);
        for (int I = 0; Infos && I < Count; ++I) {
            const TArea Area = {Infos[I].x, Infos[I].y, Infos[I].width, Infos[I].height};
            Areas.insert(Infos[I].primary ? Areas.begin() : Areas.end(), Area);
        }
        if (Infos)
            XRRFreeMonitors(Infos);
        return Areas;
    }

    // The window's place on its root, frame or not.
    std::pair<int, int> OnRoot(Window W) {
        XWindowAttributes Attributes;
        XGetWindowAttributes(m_display, W, &Attributes);
        int X = 0, Y = 0;
        Window Child;
        XTranslateCoordinates(m_display, W, Attributes.root, 0, 0, &X, &Y, &Child);
        return {X, Y};
    }

    // Puts the pointer on the close button the program draws on weston's output, once the
    // button shows it is there (it turns red under the pointer: a click before weston has
    // followed the pointer there would be lost). The button is the last 32 pixels of the title
    // bar, the 24 rows above the paint box.
    bool PointAtCloseButton(Window Root) {
        const int Right = m_paintBox->Left + m_paintBox->Width, Top = m_paintBox->Top;
        const int X = Right - 16, Y = Top - 12;             // its middle
        const int CornerX = Right - 28, CornerY = Top - 20; // off the cross and the pointer
        const unsigned long Before = Grab(Root).At(CornerX, CornerY);
        for (int Try = 0; Try < 5; ++Try) {
            // Out of weston's output window and back, for weston to see the pointer come in:
            // it may have missed its coming while it started.
            Run({"xdotool", "mousemove", "--sync", std::to_string(DisplayWidth(m_display, 0) - 1),
                 std::to_string(DisplayHeight(m_display, 0) - 1)});
            Run({"xdotool", "mousemove", "--sync", std::to_string(X), std::to_string(Y)});
            if (WaitUntil([&] { return Grab(Root).At(CornerX, CornerY) != Before; }, 1s))
                return true;
        }
        return false;
    }
    bool ClickCloseButton(Window Root) {
        return PointAtCloseButton(Root) && Run({"xdotool", "click", "1"}) == 0;
    }

    // Runs a command on the test's X server; its status, -1 when it did not end within 10 s.
    int Run(std::vector<std::string> Command) {
        std::vector<std::string> Environment = TProgram::EnvironmentFor(Server().Name());
        std::vector<char*> Argv, Env;
        for (std::string& Word : Command)
            Argv.push_back(Word.data());
        Argv.push_back(nullptr);
        for (std::string& Variable : Environment)
            Env.push_back(Variable.data());
        Env.push_back(nullptr);
        pid_t Pid = -1;
        if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), Env.data()) != 0)
            return -1;
        return WaitForChild(Pid);
    }

    const TCell& m_cell;
    TRun m_run;
    std::string m_name; // the program's DISPLAY
    std::unique_ptr<TWindowManager> m_windowManager;
    std::unique_ptr<TDelayProxy> m_proxy;
    std::unique_ptr<TCompositor> m_compositor;
    std::unique_ptr<TSway> m_sway;
    std::unique_ptr<TBusyCpu> m_busy;
    std::unique_ptr<TIpcNamespaces> m_ipc; // the test's thread in the program's until it goes
    std::unique_ptr<TMemoryCgroup> m_cgroup;
    std::optional<TBox> m_paintBox; // where Look finds it on the compositor's output
};

// The slowest the balls may go: 470 px/s, 5 px a step every 10 ms but for the step's own time
// and the wake-up's. Here they go 482-500 px/s, a sleep of 10 ms being some 10.1 ms; on a
// virtual machine of two CPUs that also runs sway and grim, 479 was seen, its wake-ups later.
// Instrumented by a sanitizer, a step takes several times as long, and the balls go a few per
// cent slower (477-482 px/s seen under ThreadSanitizer on a busy machine). A ball that waits on
// the display, or a pause of 11 ms (454 px/s), still falls below either.
#ifdef PELOTAS_SANITIZED
constexpr double kSlowest = 460;
#else
constexpr double kSlowest = 470;
#endif

// The balls' speed as the screen shows it, 5 pixels a step every 10 ms: 500 pixels a second
// on each axis. Each ball of radius 5 or more is followed by its colour for 1.5 s; the median
// over them must lie between kSlowest and 520.
void Matrix::ShowsTheBallsAtTheirSpeed() {
    const unsigned Before = unsigned(std::time(nullptr));
    const auto Started = Clock::now();
    TProgram Program(Environment());
    const std::optional<Window> Shown = this->Shown(Program);
    ASSERT_TRUE(Shown);
    const Window W = *Shown;
    const std::optional<std::vector<TBall>> Balls =
        BallsShown(W, Before, unsigned(std::time(nullptr)));
    ASSERT_TRUE(Balls) << "not the run's balls in their colours";
    std::printf("%s: the balls shown %ld ms after the start\n", m_cell.Name,
                Milliseconds(Clock::now() - Started));
    const TPicture Picture = Look(W);
    const TBox Box = m_paintBox.value_or(TBox{0, 0, Picture.Width, Picture.Height});
    // Where the program's memory is not the server's, the test's still is.
    const auto AtServer = AtServersIpc();
    // On sway, its own screenshots, a few dozen a second; on X11, the server's pictures.
    std::optional<TSharedPictures> Pictures;
    if (!m_sway) {
        Pictures.emplace(m_display, W, Box.Left, Box.Top, Box.Width, Box.Height);
        ASSERT_TRUE(Pictures->Ready()) << "no shared memory with the X server";
    }
    // Those that can be told apart: no two of one colour on this visual, none white or black.
    std::vector<unsigned long> Followed;
    for (const TBall& Ball : *Balls) {
        const unsigned long Colour = Picture.Shown(Ball.Rgb());
        if (Ball.Radius >= 5 && Colour != kWhite && Colour != 0 &&
            std::count_if(Balls->begin(), Balls->end(), [&](const TBall& Other) {
                return Picture.Shown(Other.Rgb()) == Colour;
            }) == 1)
            Followed.push_back(Pictures ? Pictures->PixelOf(Ball.Rgb()) : Ball.Rgb());
    }
    if (Followed.empty())
        GTEST_SKIP() << "no ball of this run can be followed";

#ifdef PELOTAS_SANITIZED
    // A sanitizer's build of the test reads a compositor's screenshot of 2560 x 2048 in a third
    // of a second: too few pictures to time a step of 10 ms by. The plain build times them.
    if (m_sway)
        GTEST_SKIP() << "the plain build times the balls on a compositor's screenshots";
#endif
    // A picture every 10 ms at most: the test's work is the program's CPU's too. A compositor's
    // screenshots come some 40 ms apart, each change of a ball's place known only that closely:
    // watched for longer, so that this stays a small part of the time measured, and until a
    // ball has been followed far enough both ways.
    const Clock::duration Span = m_sway ? 4s : 1500ms;
    std::vector<TSample> Samples;
    const auto Followable = [&] {
        for (std::size_t B = 0; B < Followed.size(); ++B)
            if (SpeedAlong(Samples, B, true) && SpeedAlong(Samples, B, false))
                return true;
        return false;
    };
    const auto Start = Clock::now();
    const auto Follow = [&] {
        for (auto Next = Start;
             Clock::now() < Start + Span || (Clock::now() < Start + 20s && !Followable());
             Next += 10ms) {
            std::this_thread::sleep_until(Next);
            TSample Sample;
            if (Pictures) {
                ASSERT_TRUE(Pictures->Take(Followed, m_cell.Scale, Sample)) << "the window went";
            } else {
                const TPicture Shot = Look(W, &Sample.Taken);
                ASSERT_EQ(Shot.Width, Box.Width) << "no screenshot";
                Sample.Spots = SpotsIn(Shot, Followed, m_cell.Scale);
            }
            Samples.push_back(Sample);
        }
    };
    if (m_sway) {
        // Each of sway's pictures is a file of megabytes that grim writes and the test reads:
        // read on a thread below the program's priority, as sway and grim run, or on two CPUs
        // the balls' wake-ups wait behind it (479 px/s seen so).
        std::thread Follower([&] {
            setpriority(PRIO_PROCESS, id_t(gettid()), 10);
            Follow();
        });
        Follower.join();
    } else {
        Follow();
    }
    if (HasFatalFailure())
        return;
    std::vector<double> Across, Down;
    for (std::size_t B = 0; B < Followed.size(); ++B) {
        if (const auto Speed = SpeedAlong(Samples, B, true))
            Across.push_back(*Speed);
        if (const auto Speed = SpeedAlong(Samples, B, false))
            Down.push_back(*Speed);
    }
    ASSERT_FALSE(Across.empty() || Down.empty()) << "no ball followed long enough";
    std::printf("%s: %.0f px/s across, %.0f px/s down (medians of %zu and %zu balls, %zu "
                "pictures in %.1f s)\n",
                m_cell.Name, Median(Across), Median(Down), Across.size(), Down.size(),
                Samples.size(), std::chrono::duration<double>(Clock::now() - Start).count());
    EXPECT_GE(Median(Across), kSlowest);
    EXPECT_LE(Median(Across), 520);
    EXPECT_GE(Median(Down), kSlowest);
    EXPECT_LE(Median(Down), 520);
}

// The window as it opens, at the layout's client size (times the scale): white with the
// balls in it, moving. Then the user closes it: on X11 what a window manager sends when its
// close button is clicked; on Wayland a click on the close button the program draws at the right
// of the title bar, just above the paint box, through the X server weston takes its input from.
void Matrix::ClosesWithStatusZero() {
    TProgram Program(Environment());
    // On Wayland the paint box is found on the compositor's output only once it shows the
    // balls.
    const std::optional<Window> W =
        m_compositor || m_sway ? Shown(Program) : std::optional<Window>(ProgramWindow(Program));
    ASSERT_TRUE(W && *W) << Program.Stderr();
    const int K = m_cell.Scale;
    // On sway, the size the compositor gave it.
    const TBox Size = m_sway ? *m_paintBox : TBox{0, 0, 431 * K, 338 * K};
    ExpectWhiteWithMovingBalls(*W, Size.Width, Size.Height, 10s,
                               [this](Window Of) { return Look(Of); });
    if (HasFatalFailure())
        return;
    const auto Asked = Clock::now();
    if (m_sway) {
        // What sway's own close does (its kill binding): the toplevel's close.
        ASSERT_TRUE(m_sway->Command("kill")) << "sway did not close it";
    } else if (m_paintBox) {
        ASSERT_TRUE(ClickCloseButton(*W)) << "the close button never showed the pointer on it";
    } else {
        RequestClose(*W);
    }
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    std::printf("%s: exit %ld ms after the close\n", m_cell.Name,
                Milliseconds(Clock::now() - Asked));
    EXPECT_EQ(Program.Stderr(), "");
}

void Matrix::EndsOnASignal(int Signal) {
    TProgram Program(Environment());
    ASSERT_TRUE(Shown(Program));
    const auto Sent = Clock::now();
    kill(Program.Pid(), Signal);
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    std::printf("%s: exit %ld ms after %s\n", m_cell.Name, Milliseconds(Clock::now() - Sent),
                strsignal(Signal));
    EXPECT_EQ(Program.Stderr(), "");
}

// A line of /proc/PID/status of signal bits, such as "ShdPnd:"; 0 where there is none.
unsigned long long SignalBits(pid_t Pid, const std::string& Field) {
    std::ifstream File("/proc/" + std::to_string(Pid) + "/status");
    for (std::string Line; std::getline(File, Line);)
        if (Line.rfind(Field, 0) == 0)
            return std::stoull(Line.substr(Field.size()), nullptr, 16);
    return 0;
}

// The process's state as /proc/PID/stat gives it: 'T' stopped, 'S' asleep, and so on.
char ProcessState(pid_t Pid) {
    std::ifstream File("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    std::getline(File, Line);
    const std::size_t Paren = Line.rfind(')');
    return Paren != std::string::npos && Line.size() > Paren + 2 ? Line[Paren + 2] : '?';
}

// SIGTERM, and the program stopped (SIGSTOP, as Ctrl+Z does) as soon as it has taken it, for
// 1.5 s, then continued: the time it was stopped is no time its display kept it waiting, and
// it ends in order, without a word.
void Matrix::StoppedWhileItStops() {
    TProgram Program(Environment());
    ASSERT_TRUE(Shown(Program));
    kill(Program.Pid(), SIGTERM);
    const unsigned long long Term = 1ull << (SIGTERM - 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !((SignalBits(Program.Pid(), "ShdPnd:") | SignalBits(Program.Pid(), "SigPnd:")) &
                     Term);
        },
        2s))
        << "SIGTERM not taken";
    kill(Program.Pid(), SIGSTOP);
    ASSERT_TRUE(
        WaitUntil([&] { return ProcessState(Program.Pid()) == 'T' || Program.Wait(0s); }, 2s))
        << "not stopped";
    const bool Stopped = !Program.Wait(0s);
    std::this_thread::sleep_for(1500ms); // the user's Ctrl+Z, and a moment before fg
    kill(Program.Pid(), SIGCONT);
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    std::printf("%s: %s\n", m_cell.Name,
                Stopped ? "stopped 1.5 s while it stopped" : "ended before it could be stopped");
    EXPECT_EQ(Program.Stderr(), "");
}

// Ctrl+C pressed again and again while the program closes: from the moment its window has
// gone, while it stops its balls and lets go of the display, SIGINT after SIGINT until it has
// ended; it still ends as the first asked.
void Matrix::MoreSignalsWhileItClosesEndItAsTheFirst() {
    TProgram Program(Environment());
    const std::optional<Window> W = Shown(Program);
    ASSERT_TRUE(W);
    kill(Program.Pid(), SIGINT);
    XWindowAttributes Attributes;
    ASSERT_TRUE(WaitUntil(
        [&] { return Program.Wait(0s) || !XGetWindowAttributes(m_display, *W, &Attributes); }, 2s))
        << "the window stays";
    int Sent = 0;
    for (const auto End = Clock::now() + 2s; !Program.Wait(0s) && Clock::now() < End;) {
        Sent += kill(Program.Pid(), SIGINT) == 0;
        std::this_thread::yield();
    }
    std::printf("%s: %d more SIGINTs once the window had gone\n", m_cell.Name, Sent);
    EXPECT_EQ(Program.Wait(0s), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

// What kill-window tools and crashing window managers do, from another client's connection:
// as soon as the window is mapped, once it shows the balls, and once they have moved, in turn.
// Where a window manager has framed the window, many runs: its own handling of the window's
// end comes in at any moment of the program's. (Without one, Displays runs it 200 times.)
void Matrix::AWindowDestroyedByAnotherProgramEndsIt() {
    const int Runs = m_cell.WindowManager ? 20 : 3;
    const char* const kMoments[] = {"mapped", "painted", "moving"};
    std::vector<std::string> Faults;
    Clock::duration Slowest{};
    for (int I = 0; I < Runs; ++I) {
        const std::string Run = "run " + std::to_string(I) + " (" + kMoments[I % 3] + ")";
        TProgram Program(Environment());
        const Window W = ProgramWindow(Program);
        ASSERT_NE(W, 0u) << Run;
        if (I % 3 > 0) {
            TPicture Painted;
            ASSERT_TRUE(WaitUntil([&] { return WhiteWithOutlines(Painted = Grab(W)); }, 10s))
                << Run;
            if (I % 3 == 2) {
                ASSERT_TRUE(WaitUntil([&] { return !(Grab(W) == Painted); }, 5s)) << Run;
            }
        }
        const auto Destroyed = Clock::now();
        XDestroyWindow(m_display, W);
        XFlush(m_display);
        const std::optional<int> Exit = Program.Wait(1s);
        Slowest = std::max(Slowest, Clock::now() - Destroyed);
        const std::string Said = Program.Stderr();
        if (!Exit)
            Faults.push_back(Run + ": still running after 1 s");
        else if (*Exit != 0 || Said != "pelotas: the window was destroyed by another program\n")
            Faults.push_back(Run + ": status " + std::to_string(*Exit) + ", said \"" + Said + "\"");
    }
    std::printf("%s: %d windows destroyed, %zu faults; slowest exit %ld ms after\n", m_cell.Name,
                Runs, Faults.size(), Milliseconds(Slowest));
    std::string Listed;
    for (const std::string& Fault : Faults)
        Listed += "\n  " + Fault;
    EXPECT_TRUE(Faults.empty()) << Faults.size() << " of " << Runs << " runs:" << Listed;
}

// The paint box follows the window: the part added is white, and the balls cross the old edge.
// The window is moved to the screen's corner first, for all of it to be on the screen.
void Matrix::TheBallsFollowTheWindowWhenItGrows() {
    TProgram Program(Environment());
    const std::optional<Window> W = Shown(Program);
    ASSERT_TRUE(W);
    if (m_cell.Ipc.SharedAtFirst) {
        ASSERT_TRUE(HoldsASegment(Program.Pid()))
            << "the first frame is not in shared memory: no larger segment would be tried";
    }
    const int K = m_cell.Scale;
    XMoveResizeWindow(m_display, *W, 0, 0, unsigned(600 * K), unsigned(450 * K));
    XFlush(m_display);
    TPicture Picture;
    // A ball crosses the whole width in well under two seconds.
    EXPECT_TRUE(WaitUntil(
        [&] {
            Picture = Grab(*W);
            return Picture.Width == 600 * K && Picture.Height == 450 * K &&
                   ABallCrossedIntoTheAddedPart(Picture, K);
        },
        10s))
        << "the added part is not white with a ball in it; the window is " << Picture.Width << " x "
        << Picture.Height;
    RequestClose(*W);
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

// A rectangle of the old size put into the new window would be an X error, said on standard
// error; a paint box left at a size it was given before would cut the balls at the window's
// edge, or leave them outside it. However the storm ends, the close ends the program at once
// with status 0 and not a word.
void Matrix::AResizeStorm(const TStorm& Storm) {
    TProgram Program(Environment());
    const std::optional<Window> W = Shown(Program);
    ASSERT_TRUE(W);
    XWindowAttributes First;
    ASSERT_TRUE(XGetWindowAttributes(m_display, *W, &First));
    const std::pair<unsigned, unsigned> Odd[] = {
        {0, 0}, {1, 1}, {1, 2000}, {4000, 3000}, {2000, 1}};
    unsigned Seed = 1;
    Clock::time_point Asked{};
    for (int I = 0; I < Storm.Resizes; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        auto [Width, Height] = std::pair{I % 10 == 0 ? 1 : 1 + (Seed >> 8) % Storm.Widest,
                                         I % 10 == 5 ? 1 : 1 + (Seed >> 18) % Storm.Highest};
        if (Storm.Odd && I % 50 < 5)
            std::tie(Width, Height) = Odd[I % 50];
        XResizeWindow(m_display, *W, Width, Height);
        if (Storm.Pace > Clock::duration::zero()) {
            XFlush(m_display);
            std::this_thread::sleep_for(Storm.Pace);
        } else if (I % 3 == 0) {
            XSync(m_display, False);
        }
        if (I == Storm.CloseAfter) {
            Asked = Clock::now();
            RequestClose(*W);
        }
    }
    if (Storm.Back) {
        XResizeWindow(m_display, *W, unsigned(First.width), unsigned(First.height));
        XFlush(m_display);
        const auto Last = Clock::now();
        TPicture Picture;
        EXPECT_TRUE(WaitUntil(
            [&] {
                Picture = Grab(*W);
                return Picture.Width == First.width && Picture.Height == First.height &&
                       Picture.Count([](unsigned long P) { return P == 0; }) > 0 &&
                       BallsInside(Picture);
            },
            *Storm.Back))
            << "not the balls, whole inside the window, at its first size; it is " << Picture.Width
            << " x " << Picture.Height;
        std::printf("%s: the balls shown whole %ld ms after the last resize\n", m_cell.Name,
                    Milliseconds(Clock::now() - Last));
    }
    if (Storm.CloseAfter < 0) {
        Asked = Clock::now();
        RequestClose(*W);
    }
    const Clock::duration Bound = Storm.Ends.value_or(m_cell.Answers);
    const bool AtOnce = Program.Wait(Bound).has_value();
    // How long it took, when it took too long.
    const std::optional<int> Exit = Program.Wait(20s);
    std::printf("%s: exit %ld ms after the close\n", m_cell.Name,
                Milliseconds(Clock::now() - Asked));
    EXPECT_TRUE(AtOnce) << "still running " << Milliseconds(Bound) << " ms after the close";
    EXPECT_EQ(Exit, std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

// Hidden (iconified where a window manager runs, unmapped where none does) or covered whole by
// another window, and shown again: at once the window shows the run's four balls whole in their
// colours again, and they go on moving.
void Matrix::HiddenOrCoveredAndShownAgain() {
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program(Environment());
    const Window W = ProgramWindow(Program);
    ASSERT_NE(W, 0u) << Program.Stderr();
    const std::optional<std::vector<TBall>> Balls =
        BallsShown(W, Before, unsigned(std::time(nullptr)));
    ASSERT_TRUE(Balls) << "not the run's balls in their colours";
    for (const bool Covered : {false, true}) {
        SCOPED_TRACE(Covered ? "covered" : "hidden");
        Window Lid = 0;
        XWindowAttributes Attributes;
        ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
        if (Covered) {
            const auto [X, Y] = OnRoot(W);
            XSetWindowAttributes Set{};
            Set.override_redirect = True;
            Set.background_pixel = BlackPixel(m_display, m_cell.Screen);
            Lid = XCreateWindow(m_display, Attributes.root, X - 10, Y - 10,
                                unsigned(Attributes.width + 20), unsigned(Attributes.height + 20),
                                0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &Set);
            XMapRaised(m_display, Lid);
            XSync(m_display, False);
        } else {
            if (m_cell.WindowManager)
                XIconifyWindow(m_display, W, m_cell.Screen);
            else
                XUnmapWindow(m_display, W);
            XFlush(m_display);
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return XGetWindowAttributes(m_display, W, &Attributes) &&
                           Attributes.map_state != IsViewable;
                },
                5s))
                << "not hidden";
        }
        if (Covered)
            XDestroyWindow(m_display, Lid);
        else
            XMapWindow(m_display, W); // as a task bar restores an iconified window
        XFlush(m_display);
        ASSERT_EQ(FindWindow(Program, kCaption), W);
        TPicture Picture;
        EXPECT_TRUE(WaitUntil([&] { return Whole(Picture = Grab(W), *Balls); }, 1s))
            << "not repainted: "
            << Picture.Count([](unsigned long P) { return P != kWhite && P != 0; })
            << " coloured pixels";
        EXPECT_TRUE(WaitUntil([&] { return !(Grab(W) == Picture); }, 5s)) << "the balls stopped";
    }
    RequestClose(W);
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

// Any client can send the window an event of any kind (XSendEvent). None of these changes what
// the user sees: after each the run's balls go on moving, whole, in the window as it really is,
// and the program runs on; the window manager's close, itself a sent event, still ends it.
void Matrix::ForgedEventsChangeNothing() {
    struct TForgery {
        const char* Name;
        std::function<void(XEvent&, Window)> Fill;
    };
    const auto Configure = [](int Width, int Height) {
        return [=](XEvent& E, Window W) {
            E.type = ConfigureNotify;
            E.xconfigure.event = E.xconfigure.window = W;
            E.xconfigure.width = Width;
            E.xconfigure.height = Height;
        };
    };
    const TForgery Forgeries[] = {
        {"ConfigureNotify of 1 x 1", Configure(1, 1)},
        {"ConfigureNotify of 65535 x 65535", Configure(65535, 65535)},
        {"UnmapNotify",
         [](XEvent& E, Window W) {
             E.type = UnmapNotify;
             E.xunmap.event = E.xunmap.window = W;
         }},
        {"VisibilityNotify, fully obscured",
         [](XEvent& E, Window W) {
             E.type = VisibilityNotify;
             E.xvisibility.window = W;
             E.xvisibility.state = VisibilityFullyObscured;
         }},
        {"DestroyNotify",
         [](XEvent& E, Window W) {
             E.type = DestroyNotify;
             E.xdestroywindow.event = E.xdestroywindow.window = W;
         }},
    };
    for (const TForgery& Forgery : Forgeries) {
        SCOPED_TRACE(Forgery.Name);
        const unsigned Before = unsigned(std::time(nullptr));
        TProgram Program(Environment());
        const Window W = ProgramWindow(Program);
        ASSERT_NE(W, 0u) << Program.Stderr();
        const std::optional<std::vector<TBall>> Balls =
            BallsShown(W, Before, unsigned(std::time(nullptr)));
        ASSERT_TRUE(Balls) << "not the run's balls in their colours";
        XEvent Event{};
        Forgery.Fill(Event, W);
        // To the program alone (no mask: the window's creator), so that a window manager that
        // believed it does not really unmap or unmanage the window.
        ASSERT_TRUE(XSendEvent(m_display, W, False, NoEventMask, &Event));
        XSync(m_display, False);
        // Moving: a later picture with every ball whole, far from the first one. A window that
        // followed a forged size shows its old pixels, or a corner of them changing.
        const TPicture First = Grab(W);
        TPicture Later;
        EXPECT_TRUE(WaitUntil(
            [&] {
                Later = Grab(W);
                long Changed = 0;
                for (std::size_t I = 0; I < Later.Pixels.size() && I < First.Pixels.size(); ++I)
                    Changed += Later.Pixels[I] != First.Pixels[I];
                return Changed > 100 && Whole(Later, *Balls);
            },
            5s))
            << "the balls stopped, or are not the run's";
        ASSERT_EQ(Program.Wait(0s), std::nullopt) << "it ended: " << Program.Stderr();
        RequestClose(W);
        EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
        EXPECT_EQ(Program.Stderr(), "");
    }
}

// Another client makes the window 32767 x 32767, whose frames would take 12 GiB, in a memory
// cgroup of 300 MiB: the program says in its one line that it has not the memory for it and,
// once its box is answered, ends with status 1, never ended by the system for want of memory
// (status 137).
void Matrix::MadeLargerThanItsMemoryItSaysSo() {
    TProgram Program(Environment());
    const Window W = ProgramWindow(Program);
    ASSERT_NE(W, 0u);
    XResizeWindow(m_display, W, 32767, 32767);
    XFlush(m_display);
    EXPECT_EQ(WaitClosingMessageBoxes(Program, 10s), std::optional<int>(1))
        << "137 is the system's end for want of memory";
    EXPECT_EQ(Program.Stderr(), "pelotas: not enough memory for a window of 32767 x 32767\n");
}

// The second ball's thread cannot start (PELOTAS_FAIL_THREAD=2, see the preloaded library):
// the program shows a message box, and once the user has answered it ends with status 1 and
// its one line.
void Matrix::AStartUpErrorIsShownAndSaidInOneLine() {
    TProgram Program(WithFailingThread(Environment(), 2));
    int Boxes = 0;
    EXPECT_EQ(WaitClosingMessageBoxes(Program, 10s, &Boxes), std::optional<int>(1));
    EXPECT_EQ(Boxes, 1) << "message boxes answered";
    EXPECT_EQ(Program.Stderr(), "pelotas: cannot start a ball: Resource temporarily unavailable\n");
}

// The same start-up error, and SIGTERM while the box is up: the program ends at once with
// status 1 and its line, and any process it forked to show the box (a dialog tool where the
// program does not draw the box itself) has gone with it, waited for by the program: not left
// behind, nor as a zombie for whoever reaps orphans (the test takes them in meanwhile).
void Matrix::AStopWhileTheBoxIsUpLeavesNothingBehind() {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TProgram Program(WithFailingThread(Environment(), 2));
    ASSERT_NE(FindWindow(Program, "pelotas", 10s, false), 0u) << "no box: " << Program.Stderr();
    // The processes the program has forked, the box's among them.
    std::vector<pid_t> Forked;
    std::ifstream Children("/proc/" + std::to_string(Program.Pid()) + "/task/" +
                           std::to_string(Program.Pid()) + "/children");
    for (pid_t Child; Children >> Child;)
        Forked.push_back(Child);
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(1));
    EXPECT_EQ(Program.Stderr(), "pelotas: cannot start a ball: Resource temporarily unavailable\n");
    for (const pid_t Child : Forked) {
        std::ifstream Stat("/proc/" + std::to_string(Child) + "/stat");
        std::string Line;
        EXPECT_FALSE(std::getline(Stat, Line)) << "left behind: " << Line;
        if (waitpid(Child, nullptr, WNOHANG) == 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The compositor crashes under the program: status 1 and one line that says so.
void Matrix::ACompositorGoneUnderItIsSaidInOneLine() {
    TProgram Program(Environment());
    ASSERT_TRUE(Shown(Program));
    const auto Killed = Clock::now();
    if (m_sway)
        m_sway->Kill();
    else
        m_compositor->Kill();
    const std::optional<int> Exit = Program.Wait(2s);
    std::printf("%s: exit %ld ms after the compositor went\n", m_cell.Name,
                Milliseconds(Clock::now() - Killed));
    EXPECT_EQ(Exit, std::optional<int>(1)) << "not a crash, not a hang, not success";
    const std::string Socket = m_sway ? m_sway->Name() : std::string(TCompositor::kSocket);
    EXPECT_EQ(Program.Stderr(), "pelotas: lost the connection to the display " + Socket + "\n");
}

// On a screen of monitors of different sizes, with a scale asked for that the monitor the form's
// place is on cannot hold: the window opens wholly on that monitor, at the scale that fits it,
// and shows all the run's balls. Then the large monitor on the left, and the place on it: the
// window opens at the scale asked for, moved back as far as it then lies wholly on that monitor.
void Matrix::TheWindowOpensWhollyOnOneMonitor() {
    struct TArrangement {
        const char* Name;
        std::vector<TArea> Monitors;
        int Scale; // the window's
        TArea Window;
    };
    const TArrangement Arrangements[] = {
        {"as the desktop has them", m_cell.Monitors, 1, {209, 142, 431, 338}},
        {"the large one on the left",
         {{0, 0, 1280, 1024}, {1280, 0, 640, 480}},
         2,
         {418, 306, 862, 676}},
    };
    for (const TArrangement& Arrangement : Arrangements) {
        SCOPED_TRACE(Arrangement.Name);
        SetMonitors(Arrangement.Monitors);
        ASSERT_EQ(Monitors(), Arrangement.Monitors) << "the server did not take the monitors";
        const unsigned Before = unsigned(std::time(nullptr));
        TProgram Program(Environment());
        const Window W = ProgramWindow(Program);
        ASSERT_NE(W, 0u) << Program.Stderr();
        XWindowAttributes Attributes;
        ASSERT_TRUE(XGetWindowAttributes(m_display, W, &Attributes));
        const auto [X, Y] = OnRoot(W);
        const TArea Shown = {X, Y, Attributes.width, Attributes.height};
        const bool OnOne = std::any_of(
            Arrangement.Monitors.begin(), Arrangement.Monitors.end(), [&](const TArea& Monitor) {
                return Shown.X >= Monitor.X && Shown.Y >= Monitor.Y &&
                       Shown.X + Shown.Width <= Monitor.X + Monitor.Width &&
                       Shown.Y + Shown.Height <= Monitor.Y + Monitor.Height;
            });
        EXPECT_TRUE(OnOne) << "the window, " << Shown.Width << " x " << Shown.Height << " at "
                           << Shown.X << ", " << Shown.Y << ", is on no one monitor whole";
        EXPECT_EQ(Shown, Arrangement.Window)
            << Shown.Width << " x " << Shown.Height << " at " << Shown.X << ", " << Shown.Y;
        const std::optional<std::vector<TBall>> Balls =
            BallsShown(W, Before, unsigned(std::time(nullptr)));
        EXPECT_TRUE(Balls) << "not the run's balls in their colours";
        if (Balls) {
            const TPicture Picture = Grab(W);
            EXPECT_TRUE(InBlocks(Picture, Arrangement.Scale, Picture.Width, Picture.Height));
        }
        RequestClose(W);
        EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
        EXPECT_EQ(Program.Stderr(), "");
    }
}

// The tiling compositor gives the window the output: the output resized, Resizes times to
// sizes from 300 x 240 up to 1280 x 1024 and at last to 800 x 600, the paint box follows it,
// the balls whole inside it, moving.
void Matrix::TheOutputResizedUnderIt(int Resizes) {
    TProgram Program(Environment());
    ASSERT_TRUE(Shown(Program));
    unsigned Seed = 7;
    for (int I = 0; I < Resizes; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        const unsigned Width = 300 + (Seed >> 8) % 981, Height = 240 + (Seed >> 18) % 785;
        ASSERT_TRUE(m_sway->Command("output HEADLESS-1 resolution " + std::to_string(Width) + "x" +
                                    std::to_string(Height)));
    }
    ASSERT_TRUE(m_sway->Command("output HEADLESS-1 resolution 800x600"));
    const auto Last = Clock::now();
    TPicture Picture, Before;
    EXPECT_TRUE(WaitUntil(
        [&] {
            Before = Picture;
            Picture = Screenshot();
            m_paintBox = PaintBoxIn(Picture, false);
            if (!m_paintBox || Picture.Width != 800)
                return false;
            Picture = Look(0);
            // The tiled window: the output but for sway's title bar and borders.
            return m_paintBox->Width > 780 && m_paintBox->Height > 500 &&
                   Picture.Count([](unsigned long P) { return P == 0; }) > 0 &&
                   BallsInside(Picture) && Before.Width == Picture.Width &&
                   Before.Height == Picture.Height && !(Before == Picture);
        },
        5s))
        << "not the balls moving, whole inside the window, at the output's new size: "
        << (m_paintBox
                ? std::to_string(m_paintBox->Width) + " x " + std::to_string(m_paintBox->Height)
                : std::string("no paint box"))
        << " in a screenshot of " << Picture.Width << " x " << Picture.Height;
    std::printf("%s: the balls shown whole in %d x %d %ld ms after the last resize\n", m_cell.Name,
                Picture.Width, Picture.Height, Milliseconds(Clock::now() - Last));
    ASSERT_TRUE(m_sway->Command("kill"));
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

// On another workspace the window is not shown and the compositor sends it no frame callbacks;
// back on its own, it shows the run's balls whole in their colours again at once, and they go
// on moving.
// A double click on the title bar the program draws maximises the window: the balls then go
// all over it. Another puts it back at its own size and place, the balls in it.
void Matrix::MaximisedAndPutBack() {
    TProgram Program(Environment());
    const std::optional<Window> Root = Shown(Program);
    ASSERT_TRUE(Root) << Program.Stderr();
    const TBox Own = *m_paintBox;
    // On the title bar, clear of the icon, the caption and the close button; weston shown where
    // the pointer is first.
    const auto DoubleClickTheTitleBar = [&] {
        ASSERT_TRUE(PointAtCloseButton(*Root)) << "the close button never showed the pointer";
        const TBox& Box = *m_paintBox;
        Run({"xdotool", "mousemove", "--sync", std::to_string(Box.Left + Box.Width - 60),
             std::to_string(Box.Top - 12)});
        Run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    };
    DoubleClickTheTitleBar();
    if (HasFatalFailure())
        return;
    std::optional<TBox> Maximised;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Maximised = PaintBoxIn(Grab(*Root), false);
            return Maximised && Maximised->Width > Own.Width && Maximised->Height > Own.Height;
        },
        10s))
        << "never maximised";
    m_paintBox = Maximised;
    EXPECT_TRUE(WaitUntil([&] { return ABallCrossedIntoTheAddedPart(Look(*Root)); }, 20s))
        << "no ball went past where the window ended";
    DoubleClickTheTitleBar();
    if (HasFatalFailure())
        return;
    std::optional<TBox> Back;
    EXPECT_TRUE(WaitUntil(
        [&] {
            Back = PaintBoxIn(Grab(*Root), false);
            return Back && Back->Width == Own.Width && Back->Height == Own.Height &&
                   Back->Left == Own.Left && Back->Top == Own.Top;
        },
        10s))
        << "not put back at its own size and place: "
        << (Back ? std::to_string(Back->Width) + " x " + std::to_string(Back->Height) : "none");
    m_paintBox = Own;
    ExpectWhiteWithMovingBalls(*Root, Own.Width, Own.Height, 10s,
                               [this](Window Of) { return Look(Of); });
    kill(Program.Pid(), SIGTERM);
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

void Matrix::OnAnotherWorkspaceAndBack() {
    const unsigned Before = unsigned(std::time(nullptr));
    TProgram Program(Environment());
    ASSERT_TRUE(Shown(Program));
    const std::optional<std::vector<TBall>> Balls =
        BallsShown(0, Before, unsigned(std::time(nullptr)));
    ASSERT_TRUE(Balls) << "not the run's balls in their colours";
    ASSERT_TRUE(m_sway->Command("workspace 2"));
    ASSERT_TRUE(WaitUntil([&] { return !PaintBoxIn(Screenshot(), false); }, 5s)) << "still shown";
    // Long enough for the program to find no frame callback comes.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Program.Wait(0s), std::nullopt) << Program.Stderr();
    ASSERT_TRUE(m_sway->Command("workspace 1"));
    TPicture Picture;
    EXPECT_TRUE(WaitUntil(
        [&] {
            m_paintBox = PaintBoxIn(Screenshot(), false);
            return m_paintBox && Whole(Picture = Look(0), *Balls);
        },
        2s))
        << "not shown again with the run's balls";
    EXPECT_TRUE(WaitUntil([&] { return !(Look(0) == Picture); }, 5s)) << "the balls stopped";
    ASSERT_TRUE(m_sway->Command("kill"));
    EXPECT_EQ(Program.Wait(m_cell.Answers), std::optional<int>(0)) << Program.Stderr();
    EXPECT_EQ(Program.Stderr(), "");
}

bool EveryCell(const TCell&) {
    return true;
}
// The desktops of a session; the sandboxes (below) run only what their shared memory changes.
bool EveryDesktop(const TCell& Cell) {
    return !Cell.Ipc.Set();
}
bool OnX11(const TCell& Cell) {
    return EveryDesktop(Cell) && Cell.Reach != TReach::kWayland && Cell.Reach != TReach::kSway &&
           !Cell.Busy && !Cell.Memory;
}
bool InAMemoryCgroup(const TCell& Cell) {
    return Cell.Memory > 0;
}
// On this machine's own X server: no link in between to hold a storm's huge frames up.
bool OnLocalX11(const TCell& Cell) {
    return OnX11(Cell) && Cell.Reach == TReach::kLocal;
}
bool OnWayland(const TCell& Cell) {
    return Cell.Reach == TReach::kWayland || Cell.Reach == TReach::kSway;
}
bool OnSway(const TCell& Cell) {
    return Cell.Reach == TReach::kSway;
}
// Where the program draws the window's frame itself, and the test can use it.
bool OnWeston(const TCell& Cell) {
    return Cell.Reach == TReach::kWayland;
}
// Where the program's shared memory is not what the server sees: the balls as they open, as the
// window grows and in a burst of resizes, each frame's segment made or not; their speed where
// the test can still share memory with the server, as its pictures do (not under a kernel.shmmax
// below them).
bool InASandbox(const TCell& Cell) {
    return Cell.Ipc.Set();
}
bool OnX11OrInASandbox(const TCell& Cell) {
    return OnX11(Cell) || InASandbox(Cell);
}
bool WithTheTestsSharedMemory(const TCell& Cell) {
    return EveryDesktop(Cell) || (InASandbox(Cell) && Cell.Ipc.Shmmax == 0);
}
bool OnMonitors(const TCell& Cell) {
    return !Cell.Monitors.empty();
}

struct TScenario {
    const char* Name;
    Matrix::TRun Run;
    bool (*In)(const TCell&);
};

// Where each runs. What every user does or sees runs on every desktop: the balls at their
// speed, closing the window, the stop signals (a slow or framed display is where the close
// they start can take too long). What needs the program's X window in the test's hands (more
// signals once it has gone, destroying, growing, resizing, hiding and covering it, answering
// a message box) runs on every X11 desktop, for each of them changes how that goes: a frame
// around it, a slow link, the visual, the scale, the screen; the long storm with its huge
// sizes, on those of this machine. The compositor's going, only where there is one. A busy CPU
// changes only how fast the balls and the program's own thread get to run: the speed and the ways
// it ends. A sandbox changes only where the frames go: the balls as they open, at their speed,
// and at the resizes that ask for a larger segment.
// A memory cgroup changes how much its frames may take: a window grown within it, and one made
// far larger.
const TScenario kScenarios[] = {
    {"Speed", &Matrix::ShowsTheBallsAtTheirSpeed, WithTheTestsSharedMemory},
    {"Close", &Matrix::ClosesWithStatusZero, EveryCell},
    {"Sigint", [](Matrix& M) { M.EndsOnASignal(SIGINT); }, EveryDesktop},
    {"Sigterm", [](Matrix& M) { M.EndsOnASignal(SIGTERM); }, EveryDesktop},
    {"StoppedWhileStopping", &Matrix::StoppedWhileItStops, EveryDesktop},
    {"MoreSignalsWhileClosing", &Matrix::MoreSignalsWhileItClosesEndItAsTheFirst, OnX11},
    {"DestroyedByAnother", &Matrix::AWindowDestroyedByAnotherProgramEndsIt, OnX11},
    {"Grows", &Matrix::TheBallsFollowTheWindowWhenItGrows,
     [](const TCell& Cell) { return OnX11OrInASandbox(Cell) || InAMemoryCgroup(Cell); }},
    // A burst, and the close straight after the last resize, the program still behind.
    {"ResizeBurstThenClose",
     [](Matrix& M) { M.AResizeStorm({.Resizes = 150, .Widest = 700, .Highest = 500, .Ends = 2s}); },
     OnX11},
    // A burst, then back to the first size: the balls still show.
    {"ResizeBurstThenBack",
     [](Matrix& M) { M.AResizeStorm({.Resizes = 150, .Widest = 900, .Highest = 700, .Back = 5s}); },
     OnX11OrInASandbox},
    // A long storm at a pointer's pace, huge and refused sizes among them, then back to the
    // first size: the balls are back inside the window within moments.
    {"ResizeStormThenBack",
     [](Matrix& M) {
         M.AResizeStorm({.Resizes = 500,
                         .Widest = 1500,
                         .Highest = 1100,
                         .Odd = true,
                         .Pace = 10ms,
                         .Back = 2s});
     },
     OnLocalX11},
    // The close two thirds into a storm, the resizes going on after it.
    {"ResizeStormClosedMidway",
     [](Matrix& M) {
         M.AResizeStorm(
             {.Resizes = 150, .Widest = 900, .Highest = 700, .Pace = 2ms, .CloseAfter = 100});
     },
     OnX11},
    {"HiddenOrCovered", &Matrix::HiddenOrCoveredAndShownAgain, OnX11},
    {"ForgedEvents", &Matrix::ForgedEventsChangeNothing, OnX11},
    {"StartUpError", &Matrix::AStartUpErrorIsShownAndSaidInOneLine, OnX11},
    {"StopWhileTheBoxIsUp", &Matrix::AStopWhileTheBoxIsUpLeavesNothingBehind, OnX11},
    {"CompositorGone", &Matrix::ACompositorGoneUnderItIsSaidInOneLine, OnWayland},
    {"LargerThanItsMemory", &Matrix::MadeLargerThanItsMemoryItSaysSo, InAMemoryCgroup},
    // What the compositor does to the window, where the test can ask it to.
    {"OutputResized", [](Matrix& M) { M.TheOutputResizedUnderIt(1); }, OnSway},
    {"OutputResizeStorm", [](Matrix& M) { M.TheOutputResizedUnderIt(40); }, OnSway},
    {"OtherWorkspace", &Matrix::OnAnotherWorkspaceAndBack, OnSway},
    {"MaximisedAndBack", &Matrix::MaximisedAndPutBack, OnWeston},
    {"OnOneMonitor", &Matrix::TheWindowOpensWhollyOnOneMonitor, OnMonitors},
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const TScenario& Scenario : kScenarios)
        for (const TCell& Cell : kCells)
            if (Scenario.In(Cell))
                testing::RegisterTest(
                    ("Matrix/" + std::string(Scenario.Name)).c_str(), Cell.Name, nullptr, nullptr,
                    __FILE__, __LINE__,
                    [&Cell, &Scenario]() -> Matrix* { return new Matrix(Cell, Scenario.Run); });
    return true;
}();

} // namespace

// One ball's step, drawn as the program draws it: erase at the old place, show 5 pixels further
// on each axis, each under the drawing lock; against the same step in cairo and SDL2_gfx on a
// surface of the same size, and against the floor: the same pixels written by std::fill_n over
// spans worked out beforehand. Pixels written per second is the counter.

#include "platform/draw/Raster.h"
#include "platform/framework/Canvas.h"
#include "platform/framework/Forms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#ifdef PELOTAS_BENCH_CAIRO
#include <cairo.h>
#endif
#ifdef PELOTAS_BENCH_SDL2_GFX
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#endif

namespace {

// Both positions a disc takes, with its corner at 100 or at 105, lie wholly inside this surface:
// at the largest registered radius, 40, it ends at 105 + 80 = 185 on each axis. BM_FillFloor
// checks no bounds, so a larger radius or a smaller surface must keep this true.
constexpr int kWidth = 431, kHeight = 338, kSpeed = 5;
constexpr platform::TColor kBallColor = 0x3080E0;

// The pixels one step writes: two discs of 2R x 2R.
std::int64_t StepPixels(int Radius) {
    // Adds up the widths of the half-open row spans, then doubles the sum, since the erase and the
    // show each cover the whole disc.
    std::int64_t Pixels = 0;
    for (const platform::TEllipseRow& Row : platform::EllipseRows(2 * Radius, 2 * Radius))
        Pixels += Row.Right - Row.Left;
    return 2 * Pixels;
}

// Called after the timed loop, when State.iterations() is final and the span arithmetic costs the
// measurement nothing. The pixel count comes from platform::EllipseRows for cairo and SDL2_gfx
// too, so at one radius the rates differ only by the time taken, not by how many pixels each
// library really touches.
void Count(benchmark::State& State, int Radius) {
    State.SetItemsProcessed(State.iterations() * StepPixels(Radius));
    State.counters["pixels/s"] = benchmark::Counter(double(State.iterations() * StepPixels(Radius)),
                                                    benchmark::Counter::kIsRate);
}

// Holds the lock from the first colour setting until Ellipse returns, so a step that calls this
// twice locks and unlocks twice.
void Draw(platform::TCanvas& Canvas, int X, int Y, int Radius, platform::TColor Pen,
          platform::TColor Brush) {
    std::scoped_lock Lock(Canvas);
    Canvas.Pen.SetColor(Pen);
    Canvas.Brush.SetColor(Brush);
    Canvas.Ellipse(X, Y, X + 2 * Radius, Y + 2 * Radius);
}

void BM_Step(benchmark::State& State) {
    const int R = int(State.range(0));
    platform::TPaintBox Box("Box", kWidth, kHeight, platform::clWhite);
    int X = 100, Y = 100, Dir = 1;
    // Dir flips on each pass, so the corner goes 100, 105, 100 and so on, and each erase after the
    // first falls exactly on the disc shown by the pass before.
    for (auto _ : State) {
        // Pen and brush are the same here, which sends Ellipse down its branch of one run a row;
        // the show below needs up to three.
        Draw(Box.Canvas, X, Y, R, Box.Color(), Box.Color());
        X += Dir * kSpeed;
        Y += Dir * kSpeed;
        Dir = -Dir;
        Draw(Box.Canvas, X, Y, R, platform::clBlack, kBallColor);
        Box.Surface().Damage().Clear(); // as presenting would
    }
    // Makes the pixels count as used, so the compiler cannot treat the drawing as dead work.
    benchmark::DoNotOptimize(Box.Surface().Row(0));
    Count(State, R);
}

// Leaves out what BM_Step pays for besides writing: no lock, no clipping, no damage, and a single
// colour a row instead of an outline and an inside.
void BM_FillFloor(benchmark::State& State) {
    const int R = int(State.range(0));
    std::vector<std::uint32_t> Pixels(std::size_t(kWidth) * kHeight, 0xFFFFFF);
    const std::vector<platform::TEllipseRow> Spans = platform::EllipseRows(2 * R, 2 * R);
    int X = 100, Y = 100, Dir = 1;
    // Top + Row picks the surface line and Left + Spans[Row].Left the column in it; the spans are
    // relative to the disc's own box.
    const auto Disc = [&](int Left, int Top, std::uint32_t Pixel) {
        for (int Row = 0; Row < 2 * R; ++Row)
            std::fill_n(Pixels.data() + std::size_t(Top + Row) * kWidth + Left + Spans[Row].Left,
                        Spans[Row].Right - Spans[Row].Left, Pixel);
    };
    for (auto _ : State) {
        Disc(X, Y, 0xFFFFFF);
        X += Dir * kSpeed;
        Y += Dir * kSpeed;
        Dir = -Dir;
        Disc(X, Y, 0x3080E0);
        // Tells the compiler that memory may be read at this point, so one pass's fills are not
        // folded into the next.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(Pixels.data());
    Count(State, R);
}

// What the drawing lock costs by itself, taken twice as a step takes it.
void BM_LockOnly(benchmark::State& State) {
    // Each lock has its own scope, because the canvas's std::mutex must be released before the
    // same thread takes it again. Count is not called, as no pixel is written.
    platform::TPaintBox Box("Box", kWidth, kHeight, platform::clWhite);
    for (auto _ : State) {
        { std::scoped_lock Lock(Box.Canvas); }
        { std::scoped_lock Lock(Box.Canvas); }
    }
}
BENCHMARK(BM_LockOnly);

#ifdef PELOTAS_BENCH_CAIRO
void BM_Cairo(benchmark::State& State) {
    const int R = int(State.range(0));
    cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* Cr = cairo_create(Surface);
    // Without antialiasing the edges are hard, as they are in the canvas's own ellipse.
    cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(Cr, 1.0);
    const auto Disc = [&](int Left, int Top, double Pen, double Brush) {
        // The stroke is one pixel wide and centred on the path, so a radius of R - 0.5 puts its
        // outer edge at R: for R = 20 the path runs at 19.5 and the line covers 19 to 20.
        cairo_arc(Cr, Left + R, Top + R, R - 0.5, 0, 6.283185307179586);
        cairo_set_source_rgb(Cr, Brush, Brush, Brush);
        // Keeps the path for the stroke, which then clears it, so the next arc starts afresh.
        cairo_fill_preserve(Cr);
        cairo_set_source_rgb(Cr, Pen, Pen, Pen);
        cairo_stroke(Cr);
    };
    int X = 100, Y = 100, Dir = 1;
    for (auto _ : State) {
        Disc(X, Y, 1.0, 1.0);
        X += Dir * kSpeed;
        Y += Dir * kSpeed;
        Dir = -Dir;
        Disc(X, Y, 0.0, 0.5);
    }
    // cairo asks for a flush before the pixels of an image surface are read directly.
    cairo_surface_flush(Surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(Surface));
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
    Count(State, R);
}
BENCHMARK(BM_Cairo)->Arg(1)->Arg(5)->Arg(20)->Arg(40);
#endif

#ifdef PELOTAS_BENCH_SDL2_GFX
void BM_Sdl2Gfx(benchmark::State& State) {
    const int R = int(State.range(0));
    SDL_Surface* Surface =
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    // The renderer draws into Surface's memory, so it is destroyed first, below.
    SDL_Renderer* Renderer = SDL_CreateSoftwareRenderer(Surface);
    const auto Disc = [&](int Left, int Top, Uint8 Pen, Uint8 Brush) {
        filledEllipseRGBA(Renderer, Sint16(Left + R), Sint16(Top + R), Sint16(R), Sint16(R), Brush,
                          Brush, Brush, 255);
        ellipseRGBA(Renderer, Sint16(Left + R), Sint16(Top + R), Sint16(R), Sint16(R), Pen, Pen,
                    Pen, 255);
    };
    int X = 100, Y = 100, Dir = 1;
    for (auto _ : State) {
        Disc(X, Y, 255, 255);
        X += Dir * kSpeed;
        Y += Dir * kSpeed;
        Dir = -Dir;
        Disc(X, Y, 0, 128);
    }
    benchmark::DoNotOptimize(Surface->pixels);
    SDL_DestroyRenderer(Renderer);
    SDL_FreeSurface(Surface);
    Count(State, R);
}
BENCHMARK(BM_Sdl2Gfx)->Arg(1)->Arg(5)->Arg(20)->Arg(40);
#endif

} // namespace

// Each Arg is a radius, read back through State.range(0).
BENCHMARK(BM_Step)->Arg(1)->Arg(5)->Arg(20)->Arg(40);
BENCHMARK(BM_FillFloor)->Arg(1)->Arg(5)->Arg(20)->Arg(40);

// What the names in the table stand for, printed with the machine's description above it.
int main(int Argc, char** Argv) {
    benchmark::AddCustomContext(
        "legend",
        "BM_Step/R: one ball's step as pelotas draws it, radius R (erase, show 5 pixels on, "
        "each under the drawing lock); BM_FillFloor/R: the same pixels by std::fill_n, the "
        "floor; BM_Cairo/R, BM_Sdl2Gfx/R: the same step in cairo, SDL2_gfx; BM_LockOnly: the "
        "lock taken twice; pixels/s: pixels written a second (docs/performance.md)");
    // Takes the library's own flags out of Argv; whatever is left is unknown to it, and the
    // program then ends with 1 before measuring anything.
    benchmark::Initialize(&Argc, Argv);
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

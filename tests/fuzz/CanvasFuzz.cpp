// Feeds the canvas surfaces of any size and ellipses of any rectangle, pen and brush. Each
// ellipse must change nothing outside its clipped box, leave only background, pen and brush
// inside it, and be undone exactly by the same ellipse in the background colour. Under
// AddressSanitizer, any write outside the surface's pixels stops the run.
//
// Input: width, height (one byte each), background colour (4 bytes), then any number of
// records of left, top, right, bottom (int32 each), pen colour and brush colour (4 bytes each).

#include "platform/draw/Surface.h"
#include "platform/framework/Canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

template <class T> T Take(const std::uint8_t*& Data, std::size_t& Size) {
    T Value{};
    std::memcpy(&Value, Data, std::min(sizeof Value, Size));
    const std::size_t Used = std::min(sizeof Value, Size);
    Data += Used;
    Size -= Used;
    return Value;
}

void Check(bool Condition) {
    if (!Condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace platform;
    const int Width = Take<std::uint8_t>(Data, Size);
    const int Height = Take<std::uint8_t>(Data, Size);
    const TColor Background = Take<std::uint32_t>(Data, Size) & 0xFFFFFF;
    TSurface Surface(Width, Height, Background);
    TCanvas Canvas(Surface);
    while (Size > 0) {
        const int Left = Take<std::int32_t>(Data, Size);
        const int Top = Take<std::int32_t>(Data, Size);
        const int Right = Take<std::int32_t>(Data, Size);
        const int Bottom = Take<std::int32_t>(Data, Size);
        const TColor Pen = Take<std::uint32_t>(Data, Size) & 0xFFFFFF;
        const TColor Brush = Take<std::uint32_t>(Data, Size) & 0xFFFFFF;

        std::scoped_lock Lock(Canvas);
        Surface.Damage().Clear();
        Canvas.Pen.SetColor(Pen);
        Canvas.Brush.SetColor(Brush);
        Canvas.Ellipse(Left, Top, Right, Bottom);
        const std::int64_t BoxLeft = std::max<std::int64_t>(std::min(Left, Right), 0);
        const std::int64_t BoxRight = std::min<std::int64_t>(std::max(Left, Right), Width);
        const std::int64_t BoxTop = std::max<std::int64_t>(std::min(Top, Bottom), 0);
        const std::int64_t BoxBottom = std::min<std::int64_t>(std::max(Top, Bottom), Height);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                const TColor C = Surface.Pixel(X, Y);
                const bool InBox = X >= BoxLeft && X < BoxRight && Y >= BoxTop && Y < BoxBottom;
                Check(C == Background || (InBox && (C == Pen || C == Brush)));
            }
        for (const TRect& Rect : Surface.Damage().Rects())
            Check(Rect.Left >= 0 && Rect.Top >= 0 && Rect.Right <= Width && Rect.Bottom <= Height);

        Canvas.Pen.SetColor(Background);
        Canvas.Brush.SetColor(Background);
        Canvas.Ellipse(Left, Top, Right, Bottom);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X)
                Check(Surface.Pixel(X, Y) == Background);
    }
    return 0;
}

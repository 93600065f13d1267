/*
 * Converts 32-bit RGB pixels into 16- or 32-bit target pixels described by channel masks.
 * WriteScaled and FillPixels return early on an empty rectangle, then pick a template instance by
 * pixel width; each pixel value goes through From, which puts the three channels under their
 * masks, and is byte-swapped last if the format asks for it. A native format at scale 1 skips all
 * that and is copied row by row. The mask arithmetic relies on what Writable checks, so a format
 * has to pass it before anything is written with it.
 */
#include "PixelFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

// Shifted down to bit 0, an unbroken run of ones plus one is a power of two: 0x07E0 becomes 0x3F,
// then 0x40. Zero is ruled out first, since shifting by its 32 trailing zeros would be undefined;
// a mask of all 32 bits wraps to 0 and fails.
bool Contiguous(std::uint32_t Mask) {
    return Mask != 0 && std::has_single_bit((Mask >> std::countr_zero(Mask)) + 1);
}

// One channel of 8 bits into the Mask's place: its top bits where the mask has fewer; where
// it has more (10 bits a channel at depth 30), the 8 bits repeated below themselves, so that
// full is full and the top 8 bits read back are the channel's own.
std::uint32_t Place(std::uint32_t Channel, std::uint32_t Mask) {
    const int Bits = std::popcount(Mask);
    // With 5 bits 0xFF becomes 0x1F; with 10 it becomes 0x3FC | 0x3 = 0x3FF. More than 16 bits
    // would make the second shift count negative.
    const std::uint32_t Value =
        Bits <= 8 ? Channel >> (8 - Bits) : (Channel << (Bits - 8)) | (Channel >> (16 - Bits));
    return Value << std::countr_zero(Mask);
}

template <class TPixel> TPixel Swap(TPixel Pixel) {
    if constexpr (sizeof(TPixel) == 2)
        return TPixel(__builtin_bswap16(Pixel));
    else
        return TPixel(__builtin_bswap32(Pixel));
}

// Each row converted once, then written Scale times.
template <class TPixel>
void Write(const std::uint32_t* Source, std::size_t SourcePitch, TRect Rect, int Scale,
           const TPixelFormat& Format, std::uint8_t* Target, std::size_t TargetPitch) {
    const int Width = (Rect.Right - Rect.Left) * Scale;
    for (int Y = Rect.Top; Y < Rect.Bottom; ++Y) {
        const std::uint32_t* In = Source + std::size_t(Y) * SourcePitch + Rect.Left;
        // Rect is in source pixels, so both row and column are multiplied by Scale here; the pitch
        // counts bytes and is applied before the cast to TPixel.
        auto* First =
            reinterpret_cast<TPixel*>(Target + std::size_t(Y) * std::size_t(Scale) * TargetPitch) +
            std::size_t(Rect.Left) * std::size_t(Scale);
        TPixel* Out = First;
        for (int X = Rect.Left; X < Rect.Right; ++X, ++In) {
            TPixel Pixel = TPixel(Format.From(*In));
            // Swapped only after all channels and the opaque bits are in place, because the masks
            // describe the pixel in this machine's order.
            if (Format.Swapped)
                Pixel = Swap(Pixel);
            Out = std::fill_n(Out, Scale, Pixel);
        }
        // Starts at 1 because the row at First is already written. Only the block's own width is
        // copied, so target pixels beside it stay untouched.
        for (int Copy = 1; Copy < Scale; ++Copy)
            std::memcpy(reinterpret_cast<std::uint8_t*>(First) + std::size_t(Copy) * TargetPitch,
                        First, std::size_t(Width) * sizeof(TPixel));
    }
}

template <class TPixel>
void Fill(TRect Rect, std::uint32_t Rgb, const TPixelFormat& Format, std::uint8_t* Target,
          std::size_t TargetPitch) {
    TPixel Pixel = TPixel(Format.From(Rgb));
    if (Format.Swapped)
        Pixel = Swap(Pixel);
    // Unlike in Write, Rect is already in target pixels, so no scale is applied.
    for (int Y = Rect.Top; Y < Rect.Bottom; ++Y)
        std::fill_n(reinterpret_cast<TPixel*>(Target + std::size_t(Y) * TargetPitch) + Rect.Left,
                    Rect.Right - Rect.Left, Pixel);
}

} // namespace

bool TPixelFormat::Writable() const {
    const std::uint32_t Masks[] = {Red, Green, Blue};
    const std::uint32_t All = Red | Green | Blue;
    const std::uint32_t Width = BitsPerPixel == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    // Opaque bits may neither touch a channel nor lie outside the pixel. The bit counts add up
    // only when no two masks share a bit: 5 + 6 + 5 = 16 for 0xF800, 0x07E0 and 0x001F.
    return (BitsPerPixel == 16 || BitsPerPixel == 32) && (All & ~Width) == 0 &&
           (Opaque & (All | ~Width)) == 0 &&
           std::all_of(
               std::begin(Masks), std::end(Masks),
               [](std::uint32_t Mask) { return Contiguous(Mask) && std::popcount(Mask) <= 16; }) &&
           std::popcount(All) == std::popcount(Red) + std::popcount(Green) + std::popcount(Blue);
}

bool TPixelFormat::Native() const {
    return BitsPerPixel == 32 && Red == 0xFF0000 && Green == 0xFF00 && Blue == 0xFF &&
           Opaque == 0 && !Swapped;
}

// The top byte of Rgb is ignored, and the result is in this machine's byte order; swapping is left
// to the callers.
std::uint32_t TPixelFormat::From(std::uint32_t Rgb) const {
    return Place((Rgb >> 16) & 0xFF, Red) | Place((Rgb >> 8) & 0xFF, Green) |
           Place(Rgb & 0xFF, Blue) | Opaque;
}

void WriteScaled(const std::uint32_t* Source, std::size_t SourcePitch, TRect Rect, int Scale,
                 const TPixelFormat& Format, std::uint8_t* Target, std::size_t TargetPitch) {
    if (Rect.Empty())
        return;
    if (Format.Native() && Scale == 1) {
        for (int Y = Rect.Top; Y < Rect.Bottom; ++Y)
            std::memcpy(Target + std::size_t(Y) * TargetPitch + std::size_t(Rect.Left) * 4,
                        Source + std::size_t(Y) * SourcePitch + Rect.Left,
                        std::size_t(Rect.Right - Rect.Left) * 4);
        return;
    }
    if (Format.BitsPerPixel == 16)
        Write<std::uint16_t>(Source, SourcePitch, Rect, Scale, Format, Target, TargetPitch);
    else
        Write<std::uint32_t>(Source, SourcePitch, Rect, Scale, Format, Target, TargetPitch);
}

void FillPixels(TRect Rect, std::uint32_t Rgb, const TPixelFormat& Format, std::uint8_t* Target,
                std::size_t TargetPitch) {
    if (Rect.Empty())
        return;
    if (Format.BitsPerPixel == 16)
        Fill<std::uint16_t>(Rect, Rgb, Format, Target, TargetPitch);
    else
        Fill<std::uint32_t>(Rect, Rgb, Format, Target, TargetPitch);
}

} // namespace platform

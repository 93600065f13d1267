#pragma once

// Pixels as a window system stores them: the paint box's 0x00RRGGBB turned into a visual's
// layout, each pixel written as a block of the window's scale.

#include "Surface.h"

#include <cstddef>
#include <cstdint>

namespace platform {

struct TPixelFormat {
    int BitsPerPixel = 32;                                     // 16 or 32
    std::uint32_t Red = 0xFF0000, Green = 0xFF00, Blue = 0xFF; // where each channel lies
    std::uint32_t Opaque = 0; // bits set in every pixel: the alpha of a 32-bit visual
    bool Swapped = false;     // stored in the other byte order than this machine's

    // 16 or 32 bits a pixel, each channel's bits together and 16 of them at most.
    bool Writable() const;
    // The paint box's own layout, where writing is copying.
    bool Native() const;
    std::uint32_t From(std::uint32_t Rgb) const;
};

// Writes Rect of Source (0x00RRGGBB, SourcePitch pixels from one row to the next) into Target
// (TargetPitch bytes a row), laid out as Format, each pixel a Scale x Scale block at Scale
// times its place. The caller has clipped Rect to both.
void WriteScaled(const std::uint32_t* Source, std::size_t SourcePitch, TRect Rect, int Scale,
                 const TPixelFormat& Format, std::uint8_t* Target, std::size_t TargetPitch);

// Fills Rect of Target, in its own pixels, with Rgb.
void FillPixels(TRect Rect, std::uint32_t Rgb, const TPixelFormat& Format, std::uint8_t* Target,
                std::size_t TargetPitch);

} // namespace platform

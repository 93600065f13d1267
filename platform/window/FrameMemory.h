#pragma once

// Memory for a window's frames where the display does not lend its own, and how much a
// window's frames take.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Memory is kept across resizes while it is large enough, and given back once it is four times
// what a frame needs: a window made huge and then small again does not go on holding its
// largest frame.
constexpr bool KeepsFrame(std::size_t Capacity, std::size_t Bytes) {
    return Bytes <= Capacity && Bytes >= Capacity / 4;
}

// What a window's frames hold, in bytes: the paint box's pixels, the copy of them that is laid
// out in the display's pixels where those are another layout or scale, and the buffer the
// display is handed.
struct TFrameBytes {
    std::uint64_t PaintBox = 0, Stage = 0, Buffer = 0;

    constexpr std::uint64_t Total() const { return PaintBox + Stage + Buffer; }
};

// The frames of a window of Width x Height screen pixels at Scale, staged or not. A buffer's
// pixel is counted as 4 bytes, the most a display's layout takes here.
constexpr TFrameBytes FramesOf(int Width, int Height, int Scale, bool Staged) {
    const std::uint64_t Shown =
        std::uint64_t(std::max(Width, 0) / Scale) * std::uint64_t(std::max(Height, 0) / Scale) * 4;
    return {Shown, Staged ? Shown : 0,
            std::uint64_t(std::max(Width, 0)) * std::uint64_t(std::max(Height, 0)) * 4};
}

// What going from frames Held to frames Next adds at the most. The paint box's new pixels are
// made while its old ones are still held; the copy goes before it is made again; and the old
// buffer may still be the display's (a segment it has not let go yet) when the new one is
// filled.
constexpr std::uint64_t Growth(const TFrameBytes& Held, const TFrameBytes& Next) {
    const std::uint64_t Freed = Held.PaintBox + Held.Stage;
    return std::max(Next.PaintBox, Next.Total() > Freed ? Next.Total() - Freed : 0);
}

// Kept free beside the frames: for the message box and the line that say why the program ends,
// and for whatever else the program makes meanwhile.
inline constexpr std::uint64_t kKeptFree = 16 * 1024 * 1024;

// Whether Growth more fits in the memory Left (nothing: the system sets no bound).
constexpr bool RoomFor(std::uint64_t More, std::optional<std::uint64_t> Left) {
    return !Left || (*Left >= kKeptFree && More <= *Left - kKeptFree);
}

class TFrameMemory {
public:
    // Room for Bytes, its pages brought in now rather than under the drawing lock. Throws
    // std::bad_alloc.
    std::uint8_t* Reserve(std::size_t Bytes) {
        if (!KeepsFrame(m_bytes.size(), Bytes)) {
            m_bytes = std::vector<std::uint8_t>(); // the old one goes first
            m_bytes.resize(Bytes);
        }
        return m_bytes.data();
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace platform

#pragma once

// Memory for a window's frames where the display does not lend its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Memory is kept across resizes while it is large enough, and given back once it is four times
// what a frame needs: a window made huge and then small again does not go on holding its
// largest frame.
constexpr bool KeepsFrame(std::size_t Capacity, std::size_t Bytes) {
    return Bytes <= Capacity && Bytes >= Capacity / 4;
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

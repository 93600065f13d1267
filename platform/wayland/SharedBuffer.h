#pragma once

// A wl_shm buffer of the program's own: Width x Height pixels of 4 bytes in memory shared with
// the compositor, the pages taken when it is made. Used by the Wayland edge only.

#include <cstddef>
#include <cstdint>

struct wl_buffer;
struct wl_buffer_listener;
struct wl_shm;

namespace platform {

struct TSharedBuffer {
    // Throws std::bad_alloc when the memory is not there. Listener hears of its release, with
    // Data.
    TSharedBuffer(wl_shm* Shm, int Columns, int Rows, std::uint32_t Format,
                  const wl_buffer_listener* Listener, void* Data);
    TSharedBuffer(const TSharedBuffer&) = delete;
    TSharedBuffer& operator=(const TSharedBuffer&) = delete;
    ~TSharedBuffer();

    wl_buffer* Handle = nullptr;
    std::uint8_t* Pixels = nullptr;
    std::size_t Bytes = 0, Pitch = 0;
    int Width = 0, Height = 0;
    bool Busy = false; // the compositor has it and has not released it
};

} // namespace platform

#include "SharedBuffer.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace platform {

TSharedBuffer::TSharedBuffer(wl_shm* Shm, int Columns, int Rows, std::uint32_t Format,
                             const wl_buffer_listener* Listener, void* Data)
    : Pitch(std::size_t(Columns) * 4), Width(Columns), Height(Rows) {
    const std::size_t Size = Pitch * std::size_t(Height);
    if (Columns <= 0 || Rows <= 0 || Size > 0x7FFFFFFF) // what wl_shm's pool can hold
        throw std::bad_alloc();
    const int File = memfd_create("pelotas-frame", MFD_CLOEXEC);
    if (File < 0)
        throw std::bad_alloc();
    // The pages are taken now: memory missing later would end the program with SIGBUS under
    // the drawing lock, not with its line.
    if (ftruncate(File, off_t(Size)) != 0 || posix_fallocate(File, 0, off_t(Size)) != 0) {
        close(File);
        throw std::bad_alloc();
    }
    void* const Address = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, File, 0);
    if (Address == MAP_FAILED) {
        close(File);
        throw std::bad_alloc();
    }
    Pixels = static_cast<std::uint8_t*>(Address);
    Bytes = Size;
    wl_shm_pool* const Pool = wl_shm_create_pool(Shm, File, int(Size));
    Handle = wl_shm_pool_create_buffer(Pool, 0, Columns, Rows, int(Pitch), Format);
    wl_shm_pool_destroy(Pool);
    close(File);
    wl_buffer_add_listener(Handle, Listener, Data);
}

TSharedBuffer::~TSharedBuffer() {
    if (Handle)
        wl_buffer_destroy(Handle);
    munmap(Pixels, Bytes);
}

} // namespace platform

/*
 * Wraps an eventfd whose counter keeps it readable from the first Raise until Clear.
 */
#include "platform/os/Wake.h"

#include "platform/framework/Exception.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

TWake::TWake() : m_handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_handle < 0)
        throw Exception(std::string("cannot make the message loop's wake-up: ") +
                        std::strerror(errno));
}

TWake::~TWake() {
    close(m_handle);
}

void TWake::Raise() {
    // A write to an eventfd neither blocks nor goes through the display.
    const std::uint64_t One = 1;
    [[maybe_unused]] const ssize_t Written = write(m_handle, &One, sizeof One);
}

void TWake::Clear() {
    // One read takes the whole count and zeroes it, so three raises need one Clear; with none
    // raised it fails at once instead of blocking.
    std::uint64_t Count = 0;
    [[maybe_unused]] const ssize_t Read = read(m_handle, &Count, sizeof Count);
}

} // namespace platform

#include "platform/os/Memory.h"

namespace platform {

// A page's memory is the WebAssembly heap it was given: an allocation beyond it fails, and is
// said as such, rather than the page being ended for it. Nothing to ask beforehand.
std::optional<std::uint64_t> MemoryLeft() {
    return std::nullopt;
}

} // namespace platform

#include "platform/os/Wake.h"

#include "Text.h"
#include "platform/framework/Exception.h"

#include <windows.h>

namespace platform {

// Manual-reset: raised until the loop clears it, however many drawings raise it meanwhile.
TWake::TWake() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!m_handle)
        throw Exception("cannot make the message loop's wake-up: " + SystemMessage(GetLastError()));
}

TWake::~TWake() {
    CloseHandle(m_handle);
}

void TWake::Raise() {
    SetEvent(m_handle);
}

void TWake::Clear() {
    ResetEvent(m_handle);
}

} // namespace platform

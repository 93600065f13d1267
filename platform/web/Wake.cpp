/*
 * Holds one flag from construction to destruction, raised to wake a waiter, lowered by Clear.
 */
#include "platform/os/Wake.h"

#include "Flags.h"

namespace platform {

TWake::TWake() : m_handle(web::NewFlag()) {
}

TWake::~TWake() {
    web::FreeFlag(m_handle);
}

void TWake::Raise() {
    web::Raise(m_handle);
}

void TWake::Clear() {
    web::Lower(m_handle);
}

} // namespace platform

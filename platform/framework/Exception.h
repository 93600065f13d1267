#pragma once

#include <stdexcept>

namespace platform {

// A failure the program shows to its user: a missing display, a damaged layout.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform

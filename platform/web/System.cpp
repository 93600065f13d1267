#include "platform/os/System.h"

#include "platform/framework/Thread.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace platform {

std::string ProgramName() {
    return "pelotas";
}

void PrepareProcess() {
    // A page has no descriptors to set up and no signals to ignore.
}

std::string LastSystemError() {
    return std::strerror(errno);
}

void Sleep(unsigned Milliseconds) {
    // A ball's thread is a worker of its own, where a sleep is a real wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

} // namespace platform

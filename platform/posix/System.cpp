#include "platform/System.h"

#include "platform/Exception.h"
#include "platform/Thread.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace platform {

std::string ProgramName() {
    return program_invocation_short_name;
}

void PrepareProcess() {
    // A line to standard error that no one reads any more must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null:
    // otherwise the display connection would get one of those numbers, and anything written
    // to standard error would go into the display's protocol stream.
    for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd)
        if (fcntl(Fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != Fd)
            throw Exception(std::string("cannot open /dev/null: ") + std::strerror(errno));
}

void Sleep(unsigned Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

} // namespace platform

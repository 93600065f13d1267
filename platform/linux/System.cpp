#include "platform/os/System.h"

#include "platform/framework/Exception.h"
#include "platform/framework/Thread.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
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
#ifdef __GLIBC__
    // A window's frames are blocks of hundreds of kilobytes and more, made and freed as it is
    // resized. Left to itself, glibc raises the size from which it maps a block of its own each
    // time a larger one is freed, and keeps the blocks below it in a heap that a window dragged
    // small again does not give back. Held at its starting value, every frame is its own
    // mapping, returned to the system when it is freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

std::string LastSystemError() {
    return std::strerror(errno);
}

void Sleep(unsigned Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

} // namespace platform

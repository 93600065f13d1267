/*
 * Sends one line, the program's name and What, to standard error, polling before each write so
 * that a reader that takes nothing costs 250 milliseconds.
 */
#include "platform/os/Say.h"

#include "platform/os/System.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace platform {

void Say(std::string_view What) {
    std::string Line = ProgramName() + ": ";
    Line.append(What);
    Line += '\n';
    std::string_view Left = Line;
    while (!Left.empty()) {
        pollfd Out = {STDERR_FILENO, POLLOUT, 0};
        if (poll(&Out, 1, 250) != 1 || !(Out.revents & POLLOUT))
            return;
        const ssize_t Written = write(STDERR_FILENO, Left.data(), Left.size());
        if (Written < 0 && errno != EINTR)
            return;
        // A write may take just part of the line; the rest goes round again.
        if (Written > 0)
            Left.remove_prefix(std::size_t(Written));
    }
}

} // namespace platform

#pragma once

// The display numbers the tests' own displays take. On a machine shared with others,
// PELOTAS_TEST_DISPLAYS=FIRST-LAST (such as 200-299) keeps them to that range: each takes the
// first number in it that nothing holds, and a test that finds none fails saying so. Unset or
// empty, an X server takes the first free number as the server itself picks it (-displayfd),
// and the delaying proxy one from 300 up. tools/test-xvfb-run picks the suite's own server's
// number the same way.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace xharness {

struct TDisplayRange {
    bool Set = false; // PELOTAS_TEST_DISPLAYS names a range
    int First = 0, Last = -1;
    std::string Error; // why the setting is not a range, when it is not
    // How a failure names the setting.
    std::string Named() const {
        return "PELOTAS_TEST_DISPLAYS=" + std::to_string(First) + "-" + std::to_string(Last);
    }
};

// The highest display number: its TCP port, 6000 + N, is the last there is.
inline constexpr int kLastDisplay = 65535 - 6000;

inline TDisplayRange TestDisplays() {
    TDisplayRange Range;
    const char* Setting = std::getenv("PELOTAS_TEST_DISPLAYS");
    if (!Setting || !*Setting)
        return Range;
    Range.Set = true;
    const std::string Text = Setting;
    const std::size_t Dash = Text.find('-');
    const auto Number = [](const std::string& Digits, int& Value) {
        if (Digits.empty() || Digits.size() > 5 ||
            Digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        Value = std::stoi(Digits);
        return Value <= kLastDisplay;
    };
    if (Dash == std::string::npos || !Number(Text.substr(0, Dash), Range.First) ||
        !Number(Text.substr(Dash + 1), Range.Last) || Range.First > Range.Last)
        Range.Error = "PELOTAS_TEST_DISPLAYS=\"" + Text +
                      "\" is not a range of display numbers FIRST-LAST, such as 200-299, with "
                      "FIRST no greater than LAST and LAST at most " +
                      std::to_string(kLastDisplay);
    return Range;
}

// Whether anything listens on TCP port Port, on any address.
inline bool PortListenedOn(int Port) {
    for (const char* Table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream Lines(Table);
        std::string Line;
        std::getline(Lines, Line); // the heading
        while (std::getline(Lines, Line)) {
            std::istringstream Fields(Line);
            std::string Slot, Local, Remote, State;
            Fields >> Slot >> Local >> Remote >> State;
            const std::size_t Colon = Local.rfind(':');
            if (State == "0A" && Colon != std::string::npos &&
                std::stoi(Local.substr(Colon + 1), nullptr, 16) == Port)
                return true;
        }
    }
    return false;
}

// Whether display N is held: an X server listens on its socket (a server in another process
// namespace may have left no lock file here) or on its TCP port (where an X server would wait
// for it), or its lock file names a process that is still there. The lock of a server that was
// killed stays behind, and a new server takes its place.
inline bool DisplayTaken(int N) {
    const std::string Socket = "/tmp/.X11-unix/X" + std::to_string(N);
    std::ifstream Sockets("/proc/net/unix");
    for (std::string Line; std::getline(Sockets, Line);)
        if (Line.size() >= Socket.size() &&
            Line.compare(Line.size() - Socket.size(), Socket.size(), Socket) == 0)
            return true;
    if (PortListenedOn(6000 + N))
        return true;
    const std::string Lock = "/tmp/.X" + std::to_string(N) + "-lock";
    if (access(Lock.c_str(), F_OK) != 0)
        return false;
    long Pid = 0;
    if (!(std::ifstream(Lock) >> Pid) || Pid <= 0)
        return true; // unreadable, or being written: someone has it
    return kill(pid_t(Pid), 0) == 0 || errno == EPERM;
}

} // namespace xharness

#include "platform/os/DialogTool.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Where Name is on PATH as a program this process may run; empty where it is not.
std::string Find(const std::string& Name) {
    const char* Path = std::getenv("PATH");
    const std::string Folders = Path && *Path ? Path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t From = 0; From <= Folders.size();) {
        std::size_t To = Folders.find(':', From);
        if (To == std::string::npos)
            To = Folders.size();
        const std::string Folder = To > From ? Folders.substr(From, To - From) : ".";
        const std::string Candidate = Folder + "/" + Name;
        if (access(Candidate.c_str(), X_OK) == 0)
            return Candidate;
        From = To + 1;
    }
    return {};
}

// Runs Program with Arguments and waits for it to end; false where it could not be started.
bool Run(const std::string& Program, std::vector<std::string> Arguments) {
    std::vector<char*> Argv;
    for (std::string& Word : Arguments)
        Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    // Its output (GTK's warnings, say) is not the program's: the program says one line.
    const int Quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t Parent = getpid();
    // Everything the child needs is made before the fork: between it and the exec, a child of a
    // process with threads may call only what is safe in a signal handler.
    const pid_t Child = fork();
    if (Child == 0) {
        // Killed with the program, whatever ends it: a stop signal while the box is up, too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != Parent)
            _exit(127);
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t None;
        sigemptyset(&None);
        sigprocmask(SIG_SETMASK, &None, nullptr);
        if (Quiet >= 0) {
            dup2(Quiet, STDOUT_FILENO);
            dup2(Quiet, STDERR_FILENO);
        }
        execv(Program.c_str(), Argv.data());
        _exit(127);
    }
    if (Quiet >= 0)
        close(Quiet);
    if (Child < 0)
        return false;
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR)
            return false;
    return !(WIFEXITED(Status) && WEXITSTATUS(Status) == 127);
}

} // namespace

bool ShowToolMessageBox(const std::string& Title, const std::string& Message) {
    // zenity reads its text as markup unless told not to: a message with a '<' or an '&' in it
    // would show nothing.
    if (const std::string Zenity = Find("zenity");
        !Zenity.empty() &&
        Run(Zenity, {"zenity", "--error", "--no-markup", "--title", Title, "--text", Message}))
        return true;
    if (const std::string Kdialog = Find("kdialog");
        !Kdialog.empty() && Run(Kdialog, {"kdialog", "--title", Title, "--error", Message}))
        return true;
    return false;
}

} // namespace platform

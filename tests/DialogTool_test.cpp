// The box on a desktop the program draws none on: zenity, else kdialog, as found on PATH, each
// given the words as they are, waited for, quiet, gone with the program; nothing where neither
// is installed. The tools here are small scripts of the test's own that say how they were run.

#include "WaitUntil.h"
#include "platform/os/DialogTool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A title and a message with what a shell or a markup reader would take for its own.
constexpr const char* kTitle = "pelotas";
constexpr const char* kMessage = "cannot start a ball: <b>&amp; 'quoted' \"too\" $HOME";

enum class TTool { kMissing, kWorks, kCannotRun };

struct TToolCase {
    const char* Name;
    TTool Zenity, Kdialog;
    bool Shown;
    const char* Ran; // which tool showed the box, and how it was called
};

void PrintTo(const TToolCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DialogTool : public testing::TestWithParam<TToolCase> {
protected:
    void SetUp() override {
        m_folder = fs::path(testing::TempDir()) / ("pelotas-tools-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        const char* Path = std::getenv("PATH");
        m_path = Path ? Path : "";
        setenv("PATH", m_folder.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        fs::remove_all(m_folder);
    }

    // A tool that writes its words, one a line, into ran, says something on both its outputs,
    // and takes a moment before it writes "answered" and ends. Body, when given, is its whole
    // script instead.
    void Install(const std::string& Name, TTool How, const std::string& Body = "") {
        if (How == TTool::kMissing)
            return;
        const fs::path Tool = m_folder / Name;
        std::ofstream(Tool) << (How == TTool::kCannotRun ? "#!/nonexistent/shell\n"
                                : !Body.empty()          ? Body
                                                         : "#!/bin/sh\n"
                                                           "printf '%s\\n' \"$0\" \"$@\" > " +
                                                      (m_folder / "ran").string() +
                                                      "\n"
                                                      "echo out; echo err >&2\n"
                                                      "/bin/sleep 0.2\n"
                                                      "echo answered >> " +
                                                      (m_folder / "ran").string() + "\n");
        fs::permissions(Tool, fs::perms::owner_all);
    }

    std::string Ran() const {
        std::ifstream File(m_folder / "ran");
        std::stringstream Text;
        Text << File.rdbuf();
        return Text.str();
    }

    fs::path m_folder;
    std::string m_path;
};

// What went to this process's standard output and error while Call ran.
template <class F> std::string Said(F Call) {
    std::fflush(stdout);
    std::fflush(stderr);
    char Name[] = "/tmp/pelotas-said-XXXXXX";
    const int Capture = mkstemp(Name);
    unlink(Name);
    const int Out = dup(STDOUT_FILENO), Err = dup(STDERR_FILENO);
    dup2(Capture, STDOUT_FILENO);
    dup2(Capture, STDERR_FILENO);
    Call();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(Out, STDOUT_FILENO);
    dup2(Err, STDERR_FILENO);
    close(Out);
    close(Err);
    std::string Text;
    char Buffer[256];
    lseek(Capture, 0, SEEK_SET);
    for (ssize_t N; (N = read(Capture, Buffer, sizeof Buffer)) > 0;)
        Text.append(Buffer, std::size_t(N));
    close(Capture);
    return Text;
}

TEST_P(DialogTool, TheFirstToolThatRunsShowsTheWordsAndIsWaitedFor) {
    const TToolCase& Case = GetParam();
    Install("zenity", Case.Zenity);
    Install("kdialog", Case.Kdialog);
    bool Shown = false;
    EXPECT_EQ(Said([&] { Shown = platform::ShowToolMessageBox(kTitle, kMessage); }), "")
        << "the tool's output is not the program's";
    EXPECT_EQ(Shown, Case.Shown);
    const std::string Expected =
        *Case.Ran
            ? (m_folder / Case.Ran).string() + "\n" +
                  (std::string(Case.Ran) == "zenity"
                       ? std::string("--error\n--no-markup\n--title\n") + kTitle + "\n--text\n" +
                             kMessage + "\n"
                       : std::string("--title\n") + kTitle + "\n--error\n" + kMessage + "\n") +
                  "answered\n"
            : "";
    EXPECT_EQ(Ran(), Expected);
    // Waited for: no child left to reap, not even one that has ended.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DialogTool,
    testing::Values(TToolCase{"ZenityOnly", TTool::kWorks, TTool::kMissing, true, "zenity"},
                    TToolCase{"KdialogOnly", TTool::kMissing, TTool::kWorks, true, "kdialog"},
                    TToolCase{"BothZenityFirst", TTool::kWorks, TTool::kWorks, true, "zenity"},
                    TToolCase{"ZenityCannotRun", TTool::kCannotRun, TTool::kWorks, true, "kdialog"},
                    TToolCase{"Neither", TTool::kMissing, TTool::kMissing, false, ""},
                    TToolCase{"NeitherRuns", TTool::kCannotRun, TTool::kCannotRun, false, ""}),
    [](const testing::TestParamInfo<TToolCase>& Info) { return std::string(Info.param.Name); });

// Whatever ends the program while the box is up (a stop signal ends it at once), the tool goes
// with it: killed here, the tool is gone within moments.
TEST_F(DialogTool, TheToolDiesWithTheProgram) {
    const fs::path Pid = m_folder / "pid";
    Install("zenity", TTool::kWorks,
            "#!/bin/sh\necho $$ > " + Pid.string() + "\nexec /bin/sleep 60\n");
    const pid_t Program = fork();
    ASSERT_GE(Program, 0);
    if (Program == 0) {
        platform::ShowToolMessageBox(kTitle, kMessage);
        _exit(0);
    }
    pid_t Tool = 0;
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            std::ifstream(Pid) >> Tool;
            return Tool > 0;
        },
        10s));
    kill(Program, SIGKILL);
    waitpid(Program, nullptr, 0);
    // Gone, or ended and not yet reaped by whoever took it over.
    const auto Gone = [&] {
        std::ifstream Stat("/proc/" + std::to_string(Tool) + "/stat");
        std::string Number, Name, State;
        return !(Stat >> Number >> Name >> State) || State == "Z";
    };
    EXPECT_TRUE(testing_support::WaitUntil(Gone, 10s)) << "the tool outlived the program";
    if (!Gone())
        kill(Tool, SIGKILL);
}

} // namespace

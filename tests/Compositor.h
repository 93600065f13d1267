#pragma once

// A Wayland compositor of a test's own for the program to run on.

#include "XHarness.h"

#include <filesystem>
#include <string>
#include <vector>

namespace xharness {

// weston, in a runtime folder of its own; on its X11 backend it opens its output on the X
// server called Server ("": the suite's).
class TCompositor {
public:
    explicit TCompositor(std::vector<std::string> Arguments, const std::string& Server = "") {
        std::string Folder = testing::TempDir() + "pelotas-runtime-XXXXXX";
        if (!mkdtemp(Folder.data()))
            return;
        m_runtime = Folder;
        std::vector<std::string> Environment = TProgram::CurrentEnvironment();
        std::erase_if(Environment, [&](const std::string& V) {
            return V.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                   (!Server.empty() && V.rfind("DISPLAY=", 0) == 0);
        });
        Environment.push_back("XDG_RUNTIME_DIR=" + m_runtime);
        if (!Server.empty())
            Environment.push_back("DISPLAY=" + Server);
        Arguments.insert(Arguments.begin(), {"weston", "--socket=" + std::string(kSocket),
                                             "--idle-time=0", "--no-config"});
        m_pid = SpawnQuietly(std::move(Arguments), std::move(Environment));
        const std::string Socket = m_runtime + "/" + kSocket;
        m_ready = m_pid > 0 && WaitUntil([&] { return access(Socket.c_str(), F_OK) == 0; }, 10s);
    }
    TCompositor(const TCompositor&) = delete;
    TCompositor& operator=(const TCompositor&) = delete;
    ~TCompositor() {
        Kill();
        if (!m_runtime.empty())
            std::filesystem::remove_all(m_runtime);
    }

    bool Ready() const { return m_ready; }
    // The compositor gone at once, as when it crashes.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // The program's environment for it: no X display, this compositor.
    std::vector<std::string> Environment() const {
        std::vector<std::string> Environment;
        for (const std::string& Variable : TProgram::CurrentEnvironment())
            if (Variable.rfind("DISPLAY=", 0) != 0 && Variable.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                Environment.push_back(Variable);
        Environment.push_back("WAYLAND_DISPLAY=" + std::string(kSocket));
        Environment.push_back("XDG_RUNTIME_DIR=" + m_runtime);
        return Environment;
    }

    static constexpr const char* kSocket = "pelotas-test";

private:
    pid_t m_pid = -1;
    std::string m_runtime;
    bool m_ready = false;
};

// fontconfig, libdecor's plugin and SDL's Wayland driver keep allocations until the process
// ends; leaks of the program's own are looked for in every X11 run.
inline std::vector<std::string> WithoutLeakChecks(std::vector<std::string> Environment) {
    for (std::string& Variable : Environment)
        if (Variable.rfind("ASAN_OPTIONS=", 0) == 0)
            Variable += ":detect_leaks=0";
    return Environment;
}

} // namespace xharness

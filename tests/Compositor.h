#pragma once

// A Wayland compositor of a test's own for the program to run on.

#include "XHarness.h"

#include <glob.h>
#include <pwd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xharness {

// A compositor's screenshot, each pixel 0xRRGGBB.
struct TScreenshot {
    int Width = 0, Height = 0;
    std::vector<unsigned long> Pixels;
};

// The pixels of a PNG file of 8-bit RGB or RGBA, not interlaced (as cairo writes them); empty
// where it is not one.
inline TScreenshot ReadPng(const std::string& Path) {
    TScreenshot Picture;
    std::ifstream In(Path, std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const auto U32 = [&](std::size_t At) {
        return std::uint32_t(std::uint8_t(Bytes[At])) << 24 |
               std::uint32_t(std::uint8_t(Bytes[At + 1])) << 16 |
               std::uint32_t(std::uint8_t(Bytes[At + 2])) << 8 | std::uint8_t(Bytes[At + 3]);
    };
    if (Bytes.size() < 8 || Bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return Picture;
    int Width = 0, Height = 0, Channels = 0;
    std::string Packed;
    for (std::size_t At = 8; At + 12 <= Bytes.size();) {
        const std::size_t Length = U32(At);
        const std::string Type = Bytes.substr(At + 4, 4);
        if (At + 12 + Length > Bytes.size())
            return Picture;
        if (Type == "IHDR") {
            Width = int(U32(At + 8));
            Height = int(U32(At + 12));
            const int Depth = Bytes[At + 16], Colour = Bytes[At + 17], Interlace = Bytes[At + 20];
            if (Depth != 8 || Interlace != 0 || (Colour != 2 && Colour != 6))
                return Picture;
            Channels = Colour == 6 ? 4 : 3;
        } else if (Type == "IDAT") {
            Packed += Bytes.substr(At + 8, Length);
        }
        At += 12 + Length;
    }
    if (Width <= 0 || Height <= 0)
        return Picture;
    const std::size_t Row = std::size_t(Width) * std::size_t(Channels);
    std::vector<unsigned char> Raw((Row + 1) * std::size_t(Height));
    uLongf Size = uLongf(Raw.size());
    if (uncompress(Raw.data(), &Size, reinterpret_cast<const Bytef*>(Packed.data()),
                   uLong(Packed.size())) != Z_OK ||
        Size != Raw.size())
        return Picture;
    std::vector<unsigned char> Pixels(Row * std::size_t(Height));
    for (std::size_t Y = 0; Y < std::size_t(Height); ++Y) {
        const unsigned char Filter = Raw[Y * (Row + 1)];
        const unsigned char* Line = &Raw[Y * (Row + 1) + 1];
        unsigned char* Out = &Pixels[Y * Row];
        const unsigned char* Up = Y > 0 ? &Pixels[(Y - 1) * Row] : nullptr;
        for (std::size_t X = 0; X < Row; ++X) {
            const int A = X >= std::size_t(Channels) ? Out[X - std::size_t(Channels)] : 0;
            const int B = Up ? Up[X] : 0;
            const int C = Up && X >= std::size_t(Channels) ? Up[X - std::size_t(Channels)] : 0;
            int Predicted = 0;
            switch (Filter) {
            case 1:
                Predicted = A;
                break;
            case 2:
                Predicted = B;
                break;
            case 3:
                Predicted = (A + B) / 2;
                break;
            case 4: {
                const int P = A + B - C, PA = std::abs(P - A), PB = std::abs(P - B),
                          PC = std::abs(P - C);
                Predicted = PA <= PB && PA <= PC ? A : PB <= PC ? B : C;
                break;
            }
            default:
                break;
            }
            Out[X] = static_cast<unsigned char>(Line[X] + Predicted);
        }
    }
    Picture.Width = Width;
    Picture.Height = Height;
    Picture.Pixels.resize(std::size_t(Width) * std::size_t(Height));
    for (std::size_t I = 0; I < Picture.Pixels.size(); ++I) {
        const unsigned char* P = &Pixels[I * std::size_t(Channels)];
        Picture.Pixels[I] = (unsigned long)P[0] << 16 | (unsigned long)P[1] << 8 | P[2];
    }
    return Picture;
}

// The paint box with its balls: white over more than half of 431 x 338, and a ball in it: on
// some row white, then a ball's black outline, then its colour.
inline bool ShowsBalls(const TScreenshot& Shot) {
    long White = 0;
    for (unsigned long P : Shot.Pixels)
        White += P == kWhite;
    if (White <= 431L * 338 / 2)
        return false;
    for (int Y = 0; Y < Shot.Height; ++Y) {
        const unsigned long* Row = &Shot.Pixels[std::size_t(Y) * std::size_t(Shot.Width)];
        for (int X = 0; X + 2 < Shot.Width; ++X)
            if (Row[X] == kWhite && Row[X + 1] == 0 && Row[X + 2] != 0 && Row[X + 2] != kWhite)
                return true;
    }
    return false;
}

// weston, in a runtime folder of its own; on its X11 backend it opens its output on the X
// server called Server ("": the suite's).
class TCompositor {
public:
    explicit TCompositor(std::vector<std::string> Arguments, const std::string& Server = "",
                         std::string Socket = kSocket)
        : m_socket(std::move(Socket)) {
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
        Arguments.insert(Arguments.begin(),
                         {"weston", "--socket=" + m_socket, "--idle-time=0", "--no-config"});
        m_pid = SpawnQuietly(std::move(Arguments), std::move(Environment));
        const std::string Path = m_runtime + "/" + m_socket;
        m_ready = m_pid > 0 && WaitUntil([&] { return access(Path.c_str(), F_OK) == 0; }, 10s);
    }
    TCompositor(const TCompositor&) = delete;
    TCompositor& operator=(const TCompositor&) = delete;
    ~TCompositor() {
        Kill();
        if (!m_runtime.empty())
            std::filesystem::remove_all(m_runtime);
    }

    bool Ready() const { return m_ready; }
    const std::string& Runtime() const { return m_runtime; }
    // Stopped, as a compositor that hangs; and going on again.
    void Stop() const { kill(m_pid, SIGSTOP); }
    void Continue() const { kill(m_pid, SIGCONT); }
    // The compositor gone at once, as when it crashes.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // What its output shows, from weston-screenshooter (weston started with --debug, which
    // offers its screenshooter to every client); empty when there is none.
    TScreenshot Screenshot() const {
        const std::string Folder = m_runtime + "/shots";
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directory(Folder);
        std::vector<std::string> Environment = this->Environment();
        const pid_t Pid = SpawnQuietly(
            {"sh", "-c", "cd '" + Folder + "' && exec weston-screenshooter"}, Environment);
        int How = 0;
        if (Pid <= 0 || !WaitUntil([&] { return waitpid(Pid, &How, WNOHANG) == Pid; }, 10s))
            return {};
        for (const auto& Entry : std::filesystem::directory_iterator(Folder))
            return ReadPng(Entry.path());
        return {};
    }

    // The program's environment for it: no X display, this compositor.
    std::vector<std::string> Environment() const {
        std::vector<std::string> Environment;
        for (const std::string& Variable : TProgram::CurrentEnvironment())
            if (Variable.rfind("DISPLAY=", 0) != 0 && Variable.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                Environment.push_back(Variable);
        Environment.push_back("WAYLAND_DISPLAY=" + m_socket);
        Environment.push_back("XDG_RUNTIME_DIR=" + m_runtime);
        return Environment;
    }

    static constexpr const char* kSocket = "pelotas-test";

private:
    std::string m_socket;
    pid_t m_pid = -1;
    std::string m_runtime;
    bool m_ready = false;
};

// sway, headless, drawing with pixman on one output of Width x Height at Scale, in a runtime
// folder of its own. It refuses to run as root: as root the test runs it, and grim, as nobody,
// the folder theirs; the program, as the test's user, reaches its socket all the same. A tiling
// compositor, it gives the window the whole output but for its title bar.
class TSway {
public:
    explicit TSway(int Width = 1280, int Height = 1024, double Scale = 1) {
        std::string Folder = "/tmp/pelotas-sway-XXXXXX";
        if (!mkdtemp(Folder.data()))
            return;
        m_runtime = Folder;
        if (geteuid() == 0) {
            if (const passwd* Nobody = getpwnam("nobody")) {
                m_drop = true;
                if (chown(m_runtime.c_str(), Nobody->pw_uid, Nobody->pw_gid) != 0)
                    return;
            }
        }
        m_config = m_runtime + ".config";
        std::ofstream(m_config) << "output HEADLESS-1 resolution " << Width << "x" << Height
                                << " scale " << Scale
                                << "\n"
                                // Nothing but the window: no bar to read around.
                                << "bar {\n mode invisible\n}\n";
        chmod(m_config.c_str(), 0644);
        std::vector<std::string> Command = As({"sway", "-c", m_config});
        m_pid = SpawnQuietly(Command, Own());
        m_ready =
            m_pid > 0 &&
            WaitUntil([&] { return !Socket("wayland-*").empty() && !Socket("sway-ipc.*").empty(); },
                      10s);
        if (m_ready)
            m_display = std::filesystem::path(Socket("wayland-*")).filename();
    }
    TSway(const TSway&) = delete;
    TSway& operator=(const TSway&) = delete;
    ~TSway() {
        Kill();
        if (!m_runtime.empty()) {
            std::filesystem::remove_all(m_runtime);
            std::filesystem::remove(m_config);
        }
    }

    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // The name of its socket, as WAYLAND_DISPLAY gives it.
    const std::string& Name() const { return m_display; }
    // The program's environment for it: no X display, this compositor.
    std::vector<std::string> Environment() const {
        std::vector<std::string> Environment;
        for (const std::string& Variable : TProgram::CurrentEnvironment())
            if (Variable.rfind("DISPLAY=", 0) != 0 && Variable.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                Variable.rfind("WAYLAND_DISPLAY=", 0) != 0)
                Environment.push_back(Variable);
        Environment.push_back("WAYLAND_DISPLAY=" + m_display);
        Environment.push_back("XDG_RUNTIME_DIR=" + m_runtime);
        return Environment;
    }

    // A command to sway, as swaymsg sends it; true when sway carried it out.
    bool Command(const std::string& What) {
        std::vector<std::string> Environment = Own();
        Environment.push_back("SWAYSOCK=" + Socket("sway-ipc.*"));
        return WaitForChild(SpawnQuietly(As({"swaymsg", What}), Environment)) == 0;
    }

    // What the output shows, from grim, each pixel 0xRRGGBB; empty when grim failed. Taken: the
    // middle of the time it took.
    TScreenshot Screenshot(Clock::time_point* Taken = nullptr) {
        TScreenshot Picture;
        const std::string File = m_runtime + "/shot.ppm";
        const auto Asked = Clock::now();
        std::vector<std::string> Environment = Own();
        Environment.push_back("WAYLAND_DISPLAY=" + m_display);
        if (WaitForChild(SpawnQuietly(As({"grim", "-t", "ppm", File}), Environment)) != 0)
            return Picture;
        if (Taken)
            *Taken = Asked + (Clock::now() - Asked) / 2;
        std::ifstream In(File, std::ios::binary);
        std::string Magic;
        int Width = 0, Height = 0, Top = 0;
        In >> Magic >> Width >> Height >> Top;
        In.get();
        if (Magic != "P6" || Top != 255 || Width <= 0 || Height <= 0)
            return Picture;
        std::vector<unsigned char> Bytes(std::size_t(Width) * std::size_t(Height) * 3);
        if (!In.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Bytes.size())))
            return Picture;
        Picture.Width = Width;
        Picture.Height = Height;
        Picture.Pixels.resize(std::size_t(Width) * std::size_t(Height));
        for (std::size_t I = 0; I < Picture.Pixels.size(); ++I)
            Picture.Pixels[I] = (unsigned long)Bytes[3 * I] << 16 |
                                (unsigned long)Bytes[3 * I + 1] << 8 | Bytes[3 * I + 2];
        return Picture;
    }

private:
    // Each of its processes below the program's priority: the compositor and its screenshots
    // take much of two CPUs at scale 2, and the balls, not they, are what the tests measure.
    std::vector<std::string> As(std::vector<std::string> Command) const {
        Command.insert(Command.begin(), {"nice", "-n", "10"});
        if (m_drop)
            Command.insert(Command.begin(),
                           {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        return Command;
    }
    std::vector<std::string> Own() const {
        return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + m_runtime,
                "XDG_RUNTIME_DIR=" + m_runtime,      "WLR_BACKENDS=headless",
                "WLR_LIBINPUT_NO_DEVICES=1",         "WLR_RENDERER=pixman"};
    }
    std::string Socket(const std::string& Pattern) const {
        glob_t Found{};
        std::string Path;
        if (glob((m_runtime + "/" + Pattern).c_str(), 0, nullptr, &Found) == 0)
            for (std::size_t I = 0; I < Found.gl_pathc && Path.empty(); ++I)
                if (!std::string_view(Found.gl_pathv[I]).ends_with(".lock"))
                    Path = Found.gl_pathv[I];
        globfree(&Found);
        return Path;
    }

    pid_t m_pid = -1;
    std::string m_runtime, m_config, m_display;
    bool m_drop = false, m_ready = false;
};

} // namespace xharness

#pragma once

// A window manager on an X server of a test's own: the frames, placement and iconifying a
// desktop gives the program's window.

#include "XHarness.h"

#include <fstream>
#include <string>
#include <vector>

namespace xharness {

// openbox on the X server called Name, with the few settings the tests rely on rather than
// whatever the machine's user has chosen. Ready once it manages the screen, as seen through
// Watch: it has announced itself on the root window (_NET_SUPPORTING_WM_CHECK) and puts new
// windows in frames.
class TWindowManager {
public:
    TWindowManager(const std::string& Name, Display* Watch) {
        const std::string Settings = testing::TempDir() + "pelotas-openbox-rc.xml";
        {
            // openbox's own defaults, with one desktop and no margins.
            std::ofstream File(Settings);
            File << "<?xml version=\"1.0\"?>\n"
                    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                    "  <placement><policy>Smart</policy></placement>\n"
                    "  <desktops><number>1</number></desktops>\n"
                    "  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right>"
                    "</margins>\n"
                    "</openbox_config>\n";
        }
        m_pid = SpawnQuietly({"openbox", "--sm-disable", "--config-file", Settings},
                             TProgram::EnvironmentFor(Name));
        m_ready = m_pid > 0 && WaitUntil([&] { return Announced(Watch); }, 10s) && Manages(Watch);
    }
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;
    ~TWindowManager() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Ready() const { return m_ready; }

private:
    // openbox announces itself before it has finished starting, and a window mapped meanwhile
    // is never managed: it is ready once it has put a window of the test's own in a frame, a
    // new one each try.
    static bool Manages(Display* Watch) {
        const Window Root = DefaultRootWindow(Watch);
        return WaitUntil(
            [&] {
                const Window Probe = XCreateSimpleWindow(Watch, Root, 0, 0, 10, 10, 0, 0, 0);
                XMapWindow(Watch, Probe);
                XFlush(Watch);
                const bool Framed = WaitUntil(
                    [&] {
                        Window Top, Parent, *Children = nullptr;
                        unsigned Count = 0;
                        const bool Queried =
                            XQueryTree(Watch, Probe, &Top, &Parent, &Children, &Count) != 0;
                        if (Children)
                            XFree(Children);
                        return Queried && Parent != Root;
                    },
                    200ms);
                XDestroyWindow(Watch, Probe);
                XSync(Watch, False);
                return Framed;
            },
            10s);
    }

    static bool Announced(Display* Watch) {
        Atom Type;
        int Format;
        unsigned long Count, After;
        unsigned char* Data = nullptr;
        const bool Set =
            XGetWindowProperty(Watch, DefaultRootWindow(Watch),
                               XInternAtom(Watch, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                               XA_WINDOW, &Type, &Format, &Count, &After, &Data) == Success &&
            Data && Count == 1;
        if (Data)
            XFree(Data);
        return Set;
    }

    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace xharness

/*
 * Connects to the Wayland compositor, binds the globals it announces and throws when those a
 * window cannot do without are missing. The listeners get the connection object as their Data and
 * write what they hear into m_globals, which is also handed to the window MakeWindow makes.
 * Changes to the outputs and the pointer's events go on to that window through m_globals.Window,
 * where it is set. The constructor has to connect, register the listeners and wait for the answers
 * in that order; Close destroys the proxies before it disconnects.
 */
#include "Wayland.h"

#include "Compositor.h"
#include "WaylandWindow.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/framework/Exception.h"
#include "platform/window/Words.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace platform {

namespace {

// Its address is the listeners' Data, so the object has to stay where it was made until Close has
// destroyed the proxies.
class TWaylandConnection : public TEdge {
public:
    explicit TWaylandConnection(const TConnected& Connected) {
        const std::string Name = CompositorName();
        // A bare name such as wayland-0 is looked up inside XDG_RUNTIME_DIR, so an unset or empty
        // variable ends here. A name that starts with a slash is the socket's whole path and needs
        // no directory.
        const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
        // libwayland would say this in words of its own, on standard error.
        if (Name[0] != '/' && (!Runtime || !*Runtime))
            throw Exception(
                CannotOpen(Name, "XDG_RUNTIME_DIR is not set, so the compositor cannot be found"));
        KeepCompositorWords();
        // Given nullptr, libwayland reads the environment itself; Name serves only the check above
        // and the messages.
        m_globals.Connection = wl_display_connect(nullptr);
        if (!m_globals.Connection)
            throw Exception(CannotOpen(Name, std::strerror(errno)));
        // A constructor that throws does not get its destructor run, so whatever Look has bound by
        // then must be released here.
        try {
            Connected(wl_display_get_fd(m_globals.Connection));
            Look(Name);
        } catch (...) {
            // Said while the descriptor is still open: Close closes it, and the number could then
            // be given to another file.
            Connected(kNoHandle);
            Close();
            throw;
        }
    }
    ~TWaylandConnection() override { Close(); }

    std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form,
                                            const std::vector<TImage>& Icons) override {
        return std::make_unique<TWaylandWindow>(m_globals, Form, Icons);
    }
    TWaitHandle Handle() const override { return wl_display_get_fd(m_globals.Connection); }

private:
    // Runs for each global announced, during the roundtrips in Look and again when one appears
    // later, such as an output plugged in. The version bound limits which events the compositor
    // may send, so raising one means filling in the matching listener's entries first. An
    // interface not named here is passed over.
    static void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Id, const char* Interface,
                         std::uint32_t Version) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        const std::string_view Name = Interface;
        // Version 4 is both the least accepted and the one bound: a compositor that offers 3
        // leaves Compositor unset, and Look then throws.
        if (Name == wl_compositor_interface.name && Version >= 4)
            Self.m_globals.Compositor = static_cast<wl_compositor*>(
                wl_registry_bind(Registry, Id, &wl_compositor_interface, 4));
        else if (Name == wl_shm_interface.name)
            Self.m_globals.Shm =
                static_cast<wl_shm*>(wl_registry_bind(Registry, Id, &wl_shm_interface, 1));
        else if (Name == wl_subcompositor_interface.name)
            Self.m_globals.Subcompositor = static_cast<wl_subcompositor*>(
                wl_registry_bind(Registry, Id, &wl_subcompositor_interface, 1));
        else if (Name == xdg_wm_base_interface.name) {
            // Binding above the announced version is a protocol error, hence the minimum: an offer
            // of 1 is bound at 1, an offer of 6 at 2.
            Self.m_globals.Shell = static_cast<xdg_wm_base*>(
                wl_registry_bind(Registry, Id, &xdg_wm_base_interface, std::min(Version, 2u)));
            xdg_wm_base_add_listener(Self.m_globals.Shell, &kShellListener, &Self);
        } else if (Name == zxdg_decoration_manager_v1_interface.name)
            Self.m_globals.Decorations = static_cast<zxdg_decoration_manager_v1*>(
                wl_registry_bind(Registry, Id, &zxdg_decoration_manager_v1_interface, 1));
        else if (Name == wl_seat_interface.name && !Self.m_globals.Seat) {
            // The first seat announced is kept; a later one finds Seat set and matches no other
            // branch.
            Self.m_globals.Seat =
                static_cast<wl_seat*>(wl_registry_bind(Registry, Id, &wl_seat_interface, 1));
            wl_seat_add_listener(Self.m_globals.Seat, &kSeatListener, &Self);
        } else if (Name == wp_viewporter_interface.name)
            Self.m_globals.Viewporter = static_cast<wp_viewporter*>(
                wl_registry_bind(Registry, Id, &wp_viewporter_interface, 1));
        else if (Name == wp_fractional_scale_manager_v1_interface.name)
            Self.m_globals.Fractional = static_cast<wp_fractional_scale_manager_v1*>(
                wl_registry_bind(Registry, Id, &wp_fractional_scale_manager_v1_interface, 1));
        else if (Name == zxdg_output_manager_v1_interface.name) {
            Self.m_globals.OutputManager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(Registry, Id, &zxdg_output_manager_v1_interface, 1));
            // Globals come in no fixed order. Describe is called here for the outputs already
            // known and in the branch below for an output that comes after the manager.
            Self.Describe();
        } else if (Name == wl_output_interface.name && Version >= 2) {
            // Version 2 brought the scale and done events, which OnScale and OnDone depend on; an
            // output that offers only version 1 is left out.
            auto* Output =
                static_cast<wl_output*>(wl_registry_bind(Registry, Id, &wl_output_interface, 2));
            Self.m_globals.Outputs[Output] = {};
            // A removal gives only the global's number, while Outputs is keyed by the proxy, so
            // this map leads from one to the other.
            Self.m_names[Id] = Output;
            wl_output_add_listener(Output, &kOutputListener, &Self);
            Self.Describe();
        }
    }
    static void OnGlobalRemove(void* Data, wl_registry*, std::uint32_t Id) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        const auto Found = Self.m_names.find(Id);
        // The removal of a global that is not a bound output ends here.
        if (Found == Self.m_names.end())
            return;
        if (zxdg_output_v1* Logical = Self.m_globals.Outputs[Found->second].Logical)
            zxdg_output_v1_destroy(Logical);
        Self.m_globals.Outputs.erase(Found->second);
        wl_output_destroy(Found->second);
        Self.m_names.erase(Found);
        // Told last, so that the window finds Outputs already without the one that went away.
        if (Self.m_globals.Window)
            Self.m_globals.Window->OutputChanged();
    }
    static constexpr wl_registry_listener kRegistryListener = {.global = OnGlobal,
                                                               .global_remove = OnGlobalRemove};

    static void OnMode(void* Data, wl_output* Output, std::uint32_t Flags, std::int32_t Width,
                       std::int32_t Height, std::int32_t Refresh) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        // An output may list several modes; only the current one counts. Refresh is in millihertz,
        // so 60 Hz comes as 60000. The window is not told yet: OnDone does that once the group of
        // events is complete.
        if (Flags & WL_OUTPUT_MODE_CURRENT) {
            auto& Said = Self.m_globals.Outputs[Output];
            Said.Refresh = Refresh;
            Said.Width = Width;
            Said.Height = Height;
        }
    }
    // Each output's logical size, where the compositor says it.
    void Describe() {
        if (!m_globals.OutputManager)
            return;
        // An output that already has its Logical is skipped, so calling this again makes no second
        // one. Without the manager the logical sizes stay as they were made.
        for (auto& [Output, Said] : m_globals.Outputs)
            if (!Said.Logical) {
                Said.Logical =
                    zxdg_output_manager_v1_get_xdg_output(m_globals.OutputManager, Output);
                zxdg_output_v1_add_listener(Said.Logical, &kLogicalListener, this);
            }
    }
    static void OnLogicalSize(void* Data, zxdg_output_v1* Logical, std::int32_t Width,
                              std::int32_t Height) {
        // The event names only the zxdg_output, so its output is found by search. With the mode's
        // size this gives a fractional scale: 2880 pixels over a logical 1920 is 1.5.
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        for (auto& [Output, Said] : Self.m_globals.Outputs)
            if (Said.Logical == Logical) {
                Said.LogicalWidth = Width;
                Said.LogicalHeight = Height;
            }
        if (Self.m_globals.Window)
            Self.m_globals.Window->OutputChanged();
    }
    static constexpr zxdg_output_v1_listener kLogicalListener = {
        .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
        .logical_size = OnLogicalSize,
        .done = [](void*, zxdg_output_v1*) {},
        .name = [](void*, zxdg_output_v1*, const char*) {},
        .description = [](void*, zxdg_output_v1*, const char*) {},
    };
    static void OnScale(void* Data, wl_output* Output, std::int32_t Factor) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        // A factor of 0 or less becomes 1, so a reader of Scale can divide by it.
        Self.m_globals.Outputs[Output].Scale = std::max(1, int(Factor));
    }
    // Ends a group of mode and scale events; telling the window only now keeps it from acting on a
    // new mode with the old scale.
    static void OnDone(void* Data, wl_output*) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        if (Self.m_globals.Window)
            Self.m_globals.Window->OutputChanged();
    }
    static constexpr wl_output_listener kOutputListener = {
        .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t, const char*, const char*, std::int32_t) {},
        .mode = OnMode,
        .done = OnDone,
        .scale = OnScale,
        .name = [](void*, wl_output*, const char*) {},
        .description = [](void*, wl_output*, const char*) {},
    };

    // The compositor asks whether the program still answers.
    static constexpr xdg_wm_base_listener kShellListener = {
        .ping = [](void*, xdg_wm_base* Shell, std::uint32_t Serial) {
            xdg_wm_base_pong(Shell, Serial);
        }};

    // The pointer, for the frame the program draws itself; a seat may have none, or lose it.
    static void OnCapabilities(void* Data, wl_seat* Seat, std::uint32_t Capabilities) {
        // The event carries the seat's whole set of capabilities, not a change. Testing Pointer as
        // well keeps a repeated event from making a second pointer or destroying one twice.
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        wl_pointer*& Pointer = Self.m_globals.Pointer;
        if ((Capabilities & WL_SEAT_CAPABILITY_POINTER) && !Pointer) {
            Pointer = wl_seat_get_pointer(Seat);
            wl_pointer_add_listener(Pointer, &kPointerListener, &Self);
        } else if (!(Capabilities & WL_SEAT_CAPABILITY_POINTER) && Pointer) {
            wl_pointer_destroy(Pointer);
            Pointer = nullptr;
        }
    }
    static constexpr wl_seat_listener kSeatListener = {.capabilities = OnCapabilities,
                                                       .name = [](void*, wl_seat*, const char*) {}};
    static TWaylandWindow* WindowOf(void* Data) {
        return static_cast<TWaylandConnection*>(Data)->m_globals.Window;
    }
    // libwayland aborts when an event arrives whose entry is null. The null ones here belong to
    // later versions than the 1 the seat is bound at, which its pointer inherits, so binding a
    // higher version needs them filled in.
    static constexpr wl_pointer_listener kPointerListener = {
        .enter =
            [](void* Data, wl_pointer*, std::uint32_t Serial, wl_surface* Surface, wl_fixed_t X,
               wl_fixed_t Y) {
                // Surface is null when the program destroyed it while the event was on its way.
                // Coordinates are fixed-point with 8 fractional bits: a raw 2560 is 10.0.
                if (TWaylandWindow* Window = WindowOf(Data); Window && Surface)
                    Window->PointerEnter(Serial, Surface, wl_fixed_to_double(X),
                                         wl_fixed_to_double(Y));
            },
        .leave =
            [](void* Data, wl_pointer*, std::uint32_t, wl_surface*) {
                if (TWaylandWindow* Window = WindowOf(Data))
                    Window->PointerLeave();
            },
        .motion =
            [](void* Data, wl_pointer*, std::uint32_t, wl_fixed_t X, wl_fixed_t Y) {
                if (TWaylandWindow* Window = WindowOf(Data))
                    Window->PointerMotion(wl_fixed_to_double(X), wl_fixed_to_double(Y));
            },
        .button =
            [](void* Data, wl_pointer*, std::uint32_t Serial, std::uint32_t Time,
               std::uint32_t Button, std::uint32_t State) {
                if (TWaylandWindow* Window = WindowOf(Data))
                    Window->PointerButton(Serial, Time, Button,
                                          State == WL_POINTER_BUTTON_STATE_PRESSED);
            },
        .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
        .frame = nullptr,
        .axis_source = nullptr,
        .axis_stop = nullptr,
        .axis_discrete = nullptr,
        .axis_value120 = nullptr,
    };

    // What the compositor offers, and whether a window can be shown with it.
    void Look(const std::string& Name) {
        wl_display* const D = m_globals.Connection;
        // The announcements are delivered during the first roundtrip, so the listener has to be
        // added before it.
        m_registry = wl_display_get_registry(D);
        wl_registry_add_listener(m_registry, &kRegistryListener, this);
        // The globals, then what each output says of itself, then its logical size.
        for (int Turn = 0; Turn < 3; ++Turn)
            if (wl_display_roundtrip(D) < 0) {
                // CompositorFailure is empty when the connection records no error; the general
                // message then stands in.
                const std::string Failure = CompositorFailure(D);
                throw Exception(Failure.empty() ? CannotOpen(Name, "the compositor does not answer")
                                                : Failure);
            }
        // Checked only after the roundtrips, when the announcements are in. Compositor, Shm and
        // Shell are required; the other globals may stay null, and users of m_globals have to
        // allow for that.
        if (!m_globals.Compositor)
            throw Exception(CannotShow("the compositor " + Printable(Name) +
                                       " offers no wl_compositor of version 4"));
        if (!m_globals.Shm)
            throw Exception(CannotShow("the compositor " + Printable(Name) +
                                       " offers no shared memory (wl_shm)"));
        if (!m_globals.Shell)
            throw Exception(CannotShow("the compositor " + Printable(Name) +
                                       " offers no xdg_wm_base: it shows no application windows"));
    }

    // Runs once, from the destructor or from the constructor's catch, and in the second case
    // perhaps with little bound, hence the tests. Connection itself is not null in either case.
    void Close() {
        if (m_globals.Pointer)
            wl_pointer_destroy(m_globals.Pointer);
        if (m_globals.Seat)
            wl_seat_destroy(m_globals.Seat);
        if (m_globals.Decorations)
            zxdg_decoration_manager_v1_destroy(m_globals.Decorations);
        if (m_globals.Shell)
            xdg_wm_base_destroy(m_globals.Shell);
        if (m_globals.Subcompositor)
            wl_subcompositor_destroy(m_globals.Subcompositor);
        for (const auto& [Output, Said] : m_globals.Outputs) {
            // The logical output was made from this one, so it goes first.
            if (Said.Logical)
                zxdg_output_v1_destroy(Said.Logical);
            wl_output_destroy(Output);
        }
        if (m_globals.OutputManager)
            zxdg_output_manager_v1_destroy(m_globals.OutputManager);
        if (m_globals.Fractional)
            wp_fractional_scale_manager_v1_destroy(m_globals.Fractional);
        if (m_globals.Viewporter)
            wp_viewporter_destroy(m_globals.Viewporter);
        if (m_globals.Shm)
            wl_shm_destroy(m_globals.Shm);
        if (m_globals.Compositor)
            wl_compositor_destroy(m_globals.Compositor);
        if (m_registry)
            wl_registry_destroy(m_registry);
        // Last, because destroying a proxy still uses the connection, which this call frees along
        // with closing its descriptor.
        wl_display_disconnect(m_globals.Connection);
    }

    // This class only reads Window and never sets it. While it is null, output changes are just
    // recorded and pointer events dropped.
    TWaylandGlobals m_globals;
    // Kept as long as the connection, so that outputs which come and go later are still heard of.
    wl_registry* m_registry = nullptr;
    // The bound outputs by their number in the registry; its entries and those of Outputs are
    // added and erased together.
    std::map<std::uint32_t, wl_output*> m_names;
};

} // namespace

// Blocks until the roundtrips in Look are done, so the edge returned already knows its globals.
std::unique_ptr<TEdge> OpenWayland(const TConnected& Connected) {
    return std::make_unique<TWaylandConnection>(Connected);
}

} // namespace platform

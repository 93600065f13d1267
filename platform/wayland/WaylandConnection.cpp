#include "Wayland.h"

#include "Compositor.h"
#include "WaylandWindow.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/framework/Exception.h"
#include "platform/window/Words.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <libdecor.h>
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

class TWaylandConnection : public TEdge {
public:
    explicit TWaylandConnection(const TConnected& Connected) {
        const std::string Name = CompositorName();
        const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
        // libwayland would say this in words of its own, on standard error.
        if (Name[0] != '/' && (!Runtime || !*Runtime))
            throw Exception(
                CannotOpen(Name, "XDG_RUNTIME_DIR is not set, so the compositor cannot be found"));
        KeepCompositorWords();
        m_globals.Connection = wl_display_connect(nullptr);
        if (!m_globals.Connection)
            throw Exception(CannotOpen(Name, std::strerror(errno)));
        try {
            Connected(wl_display_get_fd(m_globals.Connection));
            Look(Name);
        } catch (...) {
            Connected(kNoHandle);
            Close();
            throw;
        }
    }
    ~TWaylandConnection() override { Close(); }

    std::unique_ptr<TEdgeWindow> MakeWindow(TForm& Form, const std::vector<TImage>&) override {
        return std::make_unique<TWaylandWindow>(m_globals, Form);
    }
    TWaitHandle Handle() const override { return wl_display_get_fd(m_globals.Connection); }

private:
    static void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Id, const char* Interface,
                         std::uint32_t Version) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        const std::string_view Name = Interface;
        if (Name == wl_compositor_interface.name && Version >= 4)
            Self.m_globals.Compositor = static_cast<wl_compositor*>(
                wl_registry_bind(Registry, Id, &wl_compositor_interface, 4));
        else if (Name == wl_shm_interface.name)
            Self.m_globals.Shm =
                static_cast<wl_shm*>(wl_registry_bind(Registry, Id, &wl_shm_interface, 1));
        else if (Name == xdg_wm_base_interface.name)
            Self.m_shell = true; // libdecor binds it itself
        else if (Name == wp_viewporter_interface.name)
            Self.m_globals.Viewporter = static_cast<wp_viewporter*>(
                wl_registry_bind(Registry, Id, &wp_viewporter_interface, 1));
        else if (Name == wp_fractional_scale_manager_v1_interface.name)
            Self.m_globals.Fractional = static_cast<wp_fractional_scale_manager_v1*>(
                wl_registry_bind(Registry, Id, &wp_fractional_scale_manager_v1_interface, 1));
        else if (Name == zxdg_output_manager_v1_interface.name) {
            Self.m_globals.OutputManager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(Registry, Id, &zxdg_output_manager_v1_interface, 1));
            Self.Describe();
        } else if (Name == wl_output_interface.name && Version >= 2) {
            auto* Output =
                static_cast<wl_output*>(wl_registry_bind(Registry, Id, &wl_output_interface, 2));
            Self.m_globals.Outputs[Output] = {};
            Self.m_names[Id] = Output;
            wl_output_add_listener(Output, &kOutputListener, &Self);
            Self.Describe();
        }
    }
    static void OnGlobalRemove(void* Data, wl_registry*, std::uint32_t Id) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
        const auto Found = Self.m_names.find(Id);
        if (Found == Self.m_names.end())
            return;
        if (zxdg_output_v1* Logical = Self.m_globals.Outputs[Found->second].Logical)
            zxdg_output_v1_destroy(Logical);
        Self.m_globals.Outputs.erase(Found->second);
        wl_output_destroy(Found->second);
        Self.m_names.erase(Found);
        if (Self.m_globals.Window)
            Self.m_globals.Window->OutputChanged();
    }
    static constexpr wl_registry_listener kRegistryListener = {.global = OnGlobal,
                                                               .global_remove = OnGlobalRemove};

    static void OnMode(void* Data, wl_output* Output, std::uint32_t Flags, std::int32_t Width,
                       std::int32_t Height, std::int32_t Refresh) {
        auto& Self = *static_cast<TWaylandConnection*>(Data);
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
        for (auto& [Output, Said] : m_globals.Outputs)
            if (!Said.Logical) {
                Said.Logical =
                    zxdg_output_manager_v1_get_xdg_output(m_globals.OutputManager, Output);
                zxdg_output_v1_add_listener(Said.Logical, &kLogicalListener, this);
            }
    }
    static void OnLogicalSize(void* Data, zxdg_output_v1* Logical, std::int32_t Width,
                              std::int32_t Height) {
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
        Self.m_globals.Outputs[Output].Scale = std::max(1, int(Factor));
    }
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

    static void OnDecorError(libdecor* Context, libdecor_error, const char* Message) {
        // libdecor has no data of the caller's: the connection is found through the one there is.
        (void)Context;
        if (s_open)
            s_open->m_globals.DecorError = Message ? Message : "libdecor failed";
    }

    // What the compositor offers, and whether a window can be shown with it.
    void Look(const std::string& Name) {
        wl_display* const D = m_globals.Connection;
        m_registry = wl_display_get_registry(D);
        wl_registry_add_listener(m_registry, &kRegistryListener, this);
        // The globals, then what each output says of itself, then its logical size.
        for (int Turn = 0; Turn < 3; ++Turn)
            if (wl_display_roundtrip(D) < 0) {
                const std::string Failure = CompositorFailure(D);
                throw Exception(Failure.empty() ? CannotOpen(Name, "the compositor does not answer")
                                                : Failure);
            }
        if (!m_globals.Compositor)
            throw Exception(CannotShow("the compositor " + Printable(Name) +
                                       " offers no wl_compositor of version 4"));
        if (!m_globals.Shm)
            throw Exception(CannotShow("the compositor " + Printable(Name) +
                                       " offers no shared memory (wl_shm)"));
        if (!m_shell)
            throw Exception(CannotShow("the compositor " + Printable(Name) +
                                       " offers no xdg_wm_base: it shows no application windows"));
        s_open = this;
        // libdecor's interface has room for members to come, left empty.
        static libdecor_interface Interface = [] {
            libdecor_interface Made{};
            Made.error = OnDecorError;
            return Made;
        }();
        m_globals.Decor = libdecor_new(D, &Interface);
        if (!m_globals.Decor)
            throw Exception(CannotShow("libdecor cannot decorate a window on " + Printable(Name)));
        // Its plugin binds the globals it draws with as the compositor announces them: they are
        // waited for here, for a plugin let go before it has them (the program failing before
        // its loop has run) destroys what it never made.
        if (wl_display_roundtrip(D) < 0) {
            const std::string Failure = CompositorFailure(D);
            throw Exception(Failure.empty() ? CannotOpen(Name, "the compositor does not answer")
                                            : Failure);
        }
    }

    void Close() {
        if (m_globals.Decor)
            libdecor_unref(m_globals.Decor);
        for (const auto& [Output, Said] : m_globals.Outputs) {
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
        wl_display_disconnect(m_globals.Connection);
        if (s_open == this)
            s_open = nullptr;
    }

    static inline TWaylandConnection* s_open = nullptr;
    TWaylandGlobals m_globals;
    wl_registry* m_registry = nullptr;
    bool m_shell = false;
    std::map<std::uint32_t, wl_output*> m_names;
};

} // namespace

std::unique_ptr<TEdge> OpenWayland(const TConnected& Connected) {
    return std::make_unique<TWaylandConnection>(Connected);
}

} // namespace platform

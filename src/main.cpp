// The process entry of tovrin-studio. The first argument picks the mode:
//   (none)              the window when a display is present, else the development host
//   tovrin://...        the window, handed a deep link (a running instance takes it over)
//   serve [--port N]    the development host (HTTP and WebSocket on 127.0.0.1)
//   serve --stdio       the development host's frames over standard input and output
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/stdio_host.hpp"
#include "core/env.hpp"
#include "core/process.hpp"
#include "core/reaper.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"
#include "platform/serve.hpp"
#include "platform/window.hpp"

#ifndef TOVRIN_WEB_CONSOLE
#define TOVRIN_WEB_CONSOLE 0
#endif

namespace {

using namespace tovrin;

enum class Mode { Default, Window, Serve, ServeStdio, Usage };

struct Launch {
    Mode mode = Mode::Usage;
    int port = 5174;
    std::vector<std::string> links;
};

Launch launch_of(const std::vector<std::string>& args) {
    Launch l;
    if (args.empty()) {
        l.mode = Mode::Default;
        return l;
    }
    if (args[0] == "serve") {
        if (args.size() == 1) {
            l.mode = Mode::Serve;
        } else if (args.size() == 2 && args[1] == "--stdio") {
            l.mode = Mode::ServeStdio;
        } else if (args.size() == 3 && args[1] == "--port") {
            // 0 asks for any free port (the address printed says which).
            auto port = args[2] == "0" ? std::optional<std::uint64_t>(0) : parse_positive(args[2]);
            if (port && *port <= 65535) {
                l.mode = Mode::Serve;
                l.port = static_cast<int>(*port);
            }
        }
        return l;
    }
    for (const auto& a : args)
        if (!starts_with(a, "tovrin:")) return l;
    l.mode = Mode::Window;  // opened through deep links
    l.links = args;
    return l;
}

int usage() {
    std::fputs("usage: tovrin-studio [tovrin://link...]\n"
               "       tovrin-studio serve [--port N]\n"
               "       tovrin-studio serve --stdio\n",
               stderr);
    return 2;
}

bool display_named() { return tovrin::env_nonempty("DISPLAY") || tovrin::env_nonempty("WAYLAND_DISPLAY"); }

int run(const Launch& launch) {
    auto made = context::build_on_own_thread();
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 101;
    }
    // Lives for the rest of the process: the window and the hosts keep reading from it.
    static const context::Context* ctx = new context::Context(std::move(made).value());
    platform::FileLookup files = [](std::string_view path) { return ctx->files->lookup(path); };

    bool window = launch.mode == Mode::Window || launch.mode == Mode::Default;
    // The window module (GTK, WebKitGTK) is loaded only when a display is named: the development
    // host never maps it.
    std::optional<platform::WindowModule> module;
    if (window && display_named()) {
        auto loaded = platform::load_window_module();
        if (!loaded) {
            std::fprintf(stderr, "tovrin-studio: the window cannot be shown: %s\n", loaded.error().c_str());
            return 1;
        }
        module = *loaded;
    }
    if (window && !(module && module->display_present())) {
        if (launch.mode == Mode::Window)
            std::fputs("tovrin-studio: no display to open the window on; starting the development host\n", stderr);
        window = false;
    }
    if (!window) {
        platform::DevHostOptions host;
        host.port = launch.port;
        host.interface_file = files;
        host.allows = [](std::string_view op) { return ctx->permissions.allows(ctx->window.label, true, op); };
        return platform::run_devhost(std::move(host));
    }

    platform::DesktopOptions desktop;
    desktop.app_id = ctx->identity.identifier;
    desktop.urls = launch.links;
    auto& w = desktop.window;
    const auto& def = ctx->window;
    w.label = def.label;
    w.title = def.title;
    w.page = def.page;
    w.width = def.width;
    w.height = def.height;
    w.min_width = def.min_width;
    w.min_height = def.min_height;
    w.background[0] = def.background.r;
    w.background[1] = def.background.g;
    w.background[2] = def.background.b;
    w.background[3] = def.background.a;
    w.icon_width = ctx->icon.width;
    w.icon_height = ctx->icon.height;
    w.icon_rgba = ctx->icon.rgba;
    w.console_to_stdout = TOVRIN_WEB_CONSOLE;
#ifdef TOVRIN_PAGE_PROBE_FILE
    if (auto probe = read_file(TOVRIN_PAGE_PROBE_FILE)) w.extra_scripts.push_back(std::move(probe).value());
#endif
    desktop.services.interface_file = files;
    desktop.services.allows = [](std::string_view window_label, bool own_page, std::string_view op) {
        return ctx->permissions.allows(window_label, own_page, op);
    };
    return module->run(&desktop);
}

}  // namespace

int main(int argc, char** argv) {
    tovrin::proc::ignore_sigpipe();
    tovrin::proc::become_subreaper();
    Launch launch = launch_of(std::vector<std::string>(argv + 1, argv + argc));
    switch (launch.mode) {
        case Mode::ServeStdio:
            return tovrin::app::serve_stdio();
        case Mode::Default:
        case Mode::Window:
        case Mode::Serve:
            return run(launch);
        case Mode::Usage:
            break;
    }
    return usage();
}

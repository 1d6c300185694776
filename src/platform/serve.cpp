#include "platform/serve.hpp"

#include <glib-unix.h>

#include <cstdio>

#include "platform/mainloop.hpp"
#include "platform/opener_gio.hpp"

namespace tovrin::platform {

int run_devhost(DevHostOptions options) {
    app::Platform platform;
    platform.opener = std::make_shared<GioOpener>();
    // Lives until the process ends: worker threads may still be answering calls during exit.
    static app::Application* application = new app::Application(platform);
    application->setup();

    DevHost host(*application, std::move(options));
    if (auto started = host.start(); !started) {
        std::fprintf(stderr, "tovrin-studio: %s\n", started.error().c_str());
        application->shutdown();
        return 1;
    }
    // The signals are taken before the address is printed: whoever starts the host may stop it
    // as soon as it has read the address, and the exit hook must still run.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_CONTINUE;
    };
    guint sources[] = {g_unix_signal_add(SIGINT, quit, loop), g_unix_signal_add(SIGTERM, quit, loop),
                       g_unix_signal_add(SIGHUP, quit, loop)};
    std::printf("Tovrin development host: open %s\n", host.url().c_str());
    std::fflush(stdout);
    // Worker threads send their answers themselves while the loop sleeps in poll.
    LoopLock::install(nullptr);
    g_main_loop_run(loop);
    LoopLock::uninstall();
    for (guint s : sources) g_source_remove(s);
    g_main_loop_unref(loop);
    application->shutdown();
    return 0;
}

}  // namespace tovrin::platform

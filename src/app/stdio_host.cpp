#include "app/stdio_host.hpp"

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "app/frames.hpp"
#include "core/storage.hpp"

namespace tovrin::app {

void serve_lines(Application& application, int in_fd, int out_fd) {
    FrameSession session(
        application, [out_fd](const std::string& frames) { return write_all(out_fd, frames) == 0; },
        FrameSession::Framing::lines);
    std::string pending;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string_view line(pending.data() + start, nl - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            session.handle(line);
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) session.handle(pending);
    session.wait_idle();
}

int serve_stdio() {
    // The signals are taken by one thread of their own; every other thread (the worker pool
    // included) inherits the blocked mask, and children get the default back when started.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // Lives until the process ends: the signal thread may still use it during exit.
    static Application* application = new Application();
    application->setup();
    std::thread waiter([stops] {
        int sig = 0;
        if (sigwait(&stops, &sig) != 0) return;
        application->shutdown();
        std::_Exit(0);
    });
    // Threads that linked libraries start before main (the web view's memory scavenger) do not
    // have the mask: a signal that lands on one is handed on to the waiting thread.
    static pthread_t waiting = waiter.native_handle();
    waiter.detach();
    struct sigaction forward {};
    forward.sa_handler = [](int sig) { pthread_kill(waiting, sig); };
    sigemptyset(&forward.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &forward, nullptr);

    // The platform layers (the speech bridge among them) queue their work onto the default main
    // context, as they would in the window: a thread of its own runs it while the host serves.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread main_loop([loop] { g_main_loop_run(loop); });

    // Frames wait for the peer in a larger pipe (when the output is one and the system allows
    // it): a run's stream of lines then wakes the peer, and this writer, far less often.
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    serve_lines(*application, STDIN_FILENO, STDOUT_FILENO);
    application->shutdown();
    // Quit from inside the loop: a quit that came before the loop began running would be lost.
    g_idle_add(
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    main_loop.join();
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace tovrin::app

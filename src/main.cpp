// The process entry of tovrin-studio. The first argument picks the mode.
#include <cstdio>
#include <string>
#include <vector>

#include "app/stdio_host.hpp"
#include "core/process.hpp"

namespace {

enum class Mode { Window, Serve, ServeStdio, Usage };

Mode mode_of(const std::vector<std::string>& args) {
    if (args.empty()) return Mode::Window;
    if (args[0] == "serve") {
        if (args.size() == 1) return Mode::Serve;
        if (args.size() == 2 && args[1] == "--stdio") return Mode::ServeStdio;
        return Mode::Usage;
    }
    if (args[0].rfind("tovrin:", 0) == 0) return Mode::Window;  // opened through a deep link
    return Mode::Usage;
}

int usage() {
    std::fputs("usage: tovrin-studio [tovrin://link]\n"
               "       tovrin-studio serve --stdio\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tovrin::proc::ignore_sigpipe();
    std::vector<std::string> args(argv + 1, argv + argc);
    switch (mode_of(args)) {
        case Mode::ServeStdio:
            return tovrin::app::serve_stdio();
        case Mode::Window:
        case Mode::Serve:
            std::fputs("tovrin-studio: this build has no window and no web host yet; "
                       "use `tovrin-studio serve --stdio`\n",
                       stderr);
            return 2;
        case Mode::Usage:
            break;
    }
    return usage();
}

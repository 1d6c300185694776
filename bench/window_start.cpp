// Window start to the first screen with content: launches the application with the real
// interface (tovrin-studio-probe, whose page reports its screens on the console, which WebKit
// writes to standard error) and times
// from the launch to the moment Home shows its project list. Needs a display:
//
//   xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session ./build/bench/bench_window_start [launches [program...]]
//
// Programs named after the launch count (tovrin-studio-probe builds, each with its modules beside
// it) are measured in turn in the same run instead of the one built beside this program.
//
// Two cases: a first launch (an empty home folder: the Scratchpad is made before Home lists it)
// and a returning launch (the same home folder again). Prints the median of each and its ratio to
// the 600 ms goal.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using namespace tovrin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGoalMs = 600;

// Milliseconds from the launch to Home's report; nothing when it did not come within 60 s.
std::optional<double> launch_to_home(const fs::path& program, const fs::path& home) {
    proc::Command cmd;
    cmd.program = program.string();
    cmd.env.set("HOME", home.string());
    cmd.env.set("XDG_DATA_HOME", (home / ".local/share").string());
    cmd.env.set("XDG_CONFIG_HOME", (home / ".config").string());
    cmd.env.set("GSETTINGS_BACKEND", "memory");
    cmd.env.set("NO_AT_BRIDGE", "1");
    auto start = Clock::now();
    auto child = proc::Child::spawn(cmd, {proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Pipe});
    if (!child) {
        std::fprintf(stderr, "could not start %s: %s\n", cmd.program.c_str(), child.error().c_str());
        return std::nullopt;
    }
    std::string buffer;
    auto deadline = start + std::chrono::seconds(60);
    std::optional<double> took;
    while (!took && Clock::now() < deadline) {
        pollfd p{child->err_fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[4096];
        auto n = ::read(child->err_fd(), chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.find("TOVRIN-TEST {\"step\":\"screen\",\"screen\":\"home\"") != std::string::npos) {
                took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
    }
    // The window lets go of its helpers on a polite stop; give it a moment before the kill.
    child->signal(SIGTERM);
    for (int i = 0; i < 50; ++i) {
        auto ended = child->try_wait();
        if (!ended || *ended) break;
        ::usleep(20'000);
    }
    child->kill_and_reap();
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char* name, const std::vector<double>& ms) {
    if (ms.empty()) {
        std::printf("%-18s no launch reached Home\n", name);
        return;
    }
    double m = median(ms);
    std::printf("%-18s median %7.0f ms  min %7.0f ms  max %7.0f ms  (%zu launches)  ratio to the %.0f ms goal: %.2f\n",
                name, m, *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                ms.size(), kGoalMs, m / kGoalMs);
}

}  // namespace

int main(int argc, char** argv) {
    int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fputs("bench_window_start needs a display (run it under xvfb-run)\n", stderr);
        return 2;
    }
    std::vector<fs::path> programs;
    for (int i = 2; i < argc; ++i) programs.emplace_back(argv[i]);
    if (programs.empty())
        programs.push_back(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tovrin-studio-probe");
    for (const auto& program : programs) {
        if (!fs::exists(program)) {
            std::fprintf(stderr, "%s is missing: build the tests too (bash tools/build)\n", program.c_str());
            return 2;
        }
    }

    // The programs take turns, so each sees the same machine load.
    std::vector<std::vector<double>> first(programs.size()), returning(programs.size());
    for (int i = 0; i < launches; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            bench::ScratchDir home("tovrin-bench-start");
            if (auto ms = launch_to_home(programs[p], home.path())) first[p].push_back(*ms);
            if (auto ms = launch_to_home(programs[p], home.path())) returning[p].push_back(*ms);
        }
    }
    bool all = true;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        if (programs.size() > 1) std::printf("%s\n", programs[p].c_str());
        report("first launch", first[p]);
        report("returning launch", returning[p]);
        all = all && !first[p].empty() && !returning[p].empty();
    }
    return all ? 0 : 1;
}

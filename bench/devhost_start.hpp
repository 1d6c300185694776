// Starting `tovrin-studio serve --port 0` for the development host benchmarks and reading the
// address it prints.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "core/process.hpp"

namespace tovrin::bench {

// Reads the child's standard output until `pattern` matches it (the match refers into `out`).
inline std::optional<std::smatch> await_line(proc::Child& child, std::string& out, const std::regex& pattern) {
    std::smatch m;
    while (!std::regex_search(out, m, pattern)) {
        char buf[512];
        ssize_t n = ::read(child.out_fd(), buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return m;
}

struct DevHost {
    proc::Child child;
    std::string port, token;
};

// Runs `cmd` (the program and its environment; the arguments are set here) as a development host
// on a free port; nothing, with the reason on standard error, when it did not start.
inline std::optional<DevHost> start_devhost(proc::Command cmd) {
    cmd.args = {"serve", "--port", "0"};
    auto child = proc::Child::spawn(cmd, proc::SpawnOptions{proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null});
    if (!child) {
        std::fprintf(stderr, "could not start %s: %s\n", cmd.program.c_str(), child.error().c_str());
        return std::nullopt;
    }
    std::string out;
    static const std::regex url(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))");
    auto m = await_line(*child, out, url);
    if (!m) {
        std::fprintf(stderr, "the development host did not start\n");
        return std::nullopt;
    }
    std::string port = (*m)[1], token = (*m)[2];
    return DevHost{std::move(child).value(), std::move(port), std::move(token)};
}

}  // namespace tovrin::bench

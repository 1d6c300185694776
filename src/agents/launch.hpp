// The launch file compiled into the executable (the kit's plugin/launch.json): how agents start
// the application's MCP server and the browser MCP server, and which browser build to install.
// It is parsed from the embedded text at every use; nothing is cached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tovrin::agents {

// The embedded text, byte for byte.
std::string_view launch_text();

// The application's MCP server: npx -y <package>@<version> <subcommand...> --root <folder>,
// registered with agents under `direct_name`.
struct ConnectSpec {
    std::string package;
    std::string version;
    std::vector<std::string> subcommand;
    std::string direct_name;  // "directName"
};

struct Installer {
    std::string package;
    std::string version;
};

struct ChromeSpec {
    std::string build_id;  // "buildId"
    std::uint32_t approx_mb = 0;  // "approxMb"
};

// The "browser" section.
struct BrowserSpec {
    std::string server;
    std::string package;
    std::string version;
    std::string viewport;
    Installer installer;
    ChromeSpec chrome;
};

// The browser code's view of the file: only its "browser" member.
struct LaunchFile {
    BrowserSpec browser;
};

// Readers of a launch file's text: every listed member is required, a repeated member name or a
// value of the wrong type is refused, members not listed are ignored.
Result<ConnectSpec> read_connect_spec(std::string_view text);
Result<LaunchFile> read_launch_file(std::string_view text);

// The two records from the embedded text. The text is fixed at build time and always reads; a
// build whose copy does not throws std::logic_error("plugin/launch.json is valid").
ConnectSpec spec();
LaunchFile launch_file();

// A program line: a bare program name (looked up by whoever starts it) and its arguments.
struct Launch {
    std::string command;
    std::vector<std::string> args;
    bool operator==(const Launch&) const = default;
};

}  // namespace tovrin::agents

// The agents' browser: the browser MCP server (chrome-devtools-mcp through npx) and the Chrome
// it drives. Finding a Chrome (TOVRIN_CHROME, the installed Chrome for Testing builds, the usual
// places), the server's command line, and the commands that report, install and remember the
// person's answer. Nothing is kept in memory: every call reads the environment and the disk.
#pragma once

#include "agents/child.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/launch.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

namespace fs = std::filesystem;

// The machine context every lookup takes instead of asking the system itself.
struct Where {
    std::string os;    // "macos", "windows", "linux" or another name
    std::string arch;  // "x86_64", "aarch64", "x86" or another name
    fs::path home;
    // A variable's value, or nothing when it is unset.
    std::function<std::optional<std::string>(const std::string&)> env;
};

// The names of the system and processor this program was built for.
std::string build_os();
std::string build_arch();
// The build's system and processor, `home` and the process environment.
Where where_at(fs::path home);

// The person's home folder for the commands: HOME when set and not empty, else the account's
// home folder; "unknown path" when there is none.
Result<fs::path> account_home();

enum class ChromeSource { Env, Installed, System };
std::string_view source_name(ChromeSource s);  // "env", "installed", "system"

struct FoundChrome {
    fs::path path;
    ChromeSource source;
};

// The browser MCP server as an agent starts it.
struct BrowserEntry {
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

struct BrowserSetting {
    enum class Kind { Off, NoChrome, Added };
    Kind kind = Kind::Off;
    std::optional<BrowserEntry> entry;  // only for Added
};
std::string_view setting_name(BrowserSetting::Kind k);  // "off", "no-chrome", "added"

// "tovrin-browser", from the launch file.
std::string server_name();
// TOVRIN_BROWSERS_DIR when set and not empty, else <home>/.tovrin/browsers.
fs::path browsers_dir(const Where& where);
// TOVRIN_BROWSER lower-cased is "0", "no", "off" or "false".
bool disabled(const Where& where);

// The Chrome for Testing platform of a system and processor, if it has builds for them.
std::optional<std::string> cft_platform(std::string_view os, std::string_view arch);
// The executable's path inside one installed build, as path components.
std::vector<std::string> cft_exe(std::string_view platform);
// A dotted build id as numbers; a piece that does not read as a number counts as 0.
std::vector<std::uint64_t> numbers(std::string_view text);

// The usual installation places of Google Chrome and Chromium, in search order.
std::vector<fs::path> system_candidates(const Where& where);
// The executable of the first complete build "<platform>-<id>" in `chrome_dir`: the pinned
// build first, then the others newest first.
std::optional<fs::path> find_installed(const fs::path& chrome_dir, const std::string& platform,
                                       const std::string& pinned);
// TOVRIN_CHROME (and nothing else when it is set but names no file), else an installed build,
// else the first candidate that is a file.
std::optional<FoundChrome> find_chrome(const Where& where, const std::vector<fs::path>& candidates);
// A Chrome for this process (HOME, else USERPROFILE; whether or not the agents' browser is
// switched off); nothing without a home folder.
std::optional<fs::path> machine_chrome();

// npx with these arguments ("cmd /c npx ..." on Windows).
Launch npx(std::string_view os, std::vector<std::string> args);
// The browser MCP server entry for a project folder, or why there is none.
BrowserSetting setting(const Where& where, const std::optional<std::string>& root);
// npx -y chrome-devtools-mcp@<version> --version: fetches the server package ahead of its use.
Launch warm_command(std::string_view os);

// What browser_status reports.
struct BrowserStatus {
    std::string kind;  // "off", "ready" or "missing"
    std::optional<std::string> path;
    std::optional<std::string> source;
    bool installable = false;
    std::uint32_t approx_mb = 0;
    std::optional<std::string> asked;  // "yes" or "no"
};
OJson to_json(const BrowserStatus& s);

// The status on this machine; `candidates` are the usual places to look.
BrowserStatus here(const Where& where, const std::vector<fs::path>& candidates);
// npx -y @puppeteer/browsers@<version> install chrome@<build> --path <browsers folder>, or
// nothing when Chrome for Testing has no build for this machine.
std::optional<Launch> install_command(const Where& where);
// Installs the pinned build unless a Chrome is found already, then fetches the server package.
Result<BrowserStatus> install_browser(const Where& where, const std::vector<fs::path>& candidates);
// Stores "yes" or "no" in <browsers folder>/asked.json.
Status mark_asked(const Where& where, const std::string& answer);

// The commands, on the person's home folder and the usual places.
Result<BrowserStatus> browser_status();
Result<BrowserStatus> browser_install();
Status browser_answer(const std::string& answer);

}  // namespace tovrin::agents

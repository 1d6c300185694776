/*
 * Decides which Chrome the agents drive, builds the command lines that start or install it, and
 * stores the person's answer on disk. Lookups take a Where, so a caller can pass in another
 * system, home folder or environment; the browser_* functions at the end build one for the real
 * machine. The search in find_chrome is the centre: setting, here and install_browser test
 * disabled first and then ask it, while machine_chrome asks it directly. Package names, versions
 * and the pinned build come from launch_file(). What lasts between calls is the browsers folder,
 * with the installed builds and asked.json.
 */
#include "agents/browser.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "agents/run_program.hpp"
#include "core/env.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

namespace {

// Goes into the server entry's own environment, not into this process.
constexpr const char* kNoUpdateChecks = "CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS";

// Following symbolic links, a regular file.
bool is_file(const fs::path& p) {
    // With an error_code the test does not throw; a path that is missing or cannot be examined
    // counts as no file.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool one_of(const std::string& value, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

// An empty value counts as unset. So does every variable when `where` has no env function, because
// calling an empty std::function would throw.
std::optional<std::string> nonempty(const Where& where, const std::string& name) {
    auto v = where.env ? where.env(name) : std::nullopt;
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::string package_arg(const BrowserSpec& b) { return b.package + "@" + b.version; }

// The last line of `text` that is not blank, without its line ending.
std::optional<std::string> last_line(const std::string& text) {
    // Later lines overwrite earlier ones, so "a\r\nb\r\n\n" gives "b", and text with only blank
    // lines gives nothing.
    std::optional<std::string> found;
    for (auto& line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!trim_unicode(line).empty()) found = line;
    }
    return found;
}

// A missing file, invalid UTF-8, broken JSON and an answer other than the two words all read as
// "not asked yet", so a damaged asked.json does not stop a status report.
std::optional<std::string> read_asked(const fs::path& file) {
    auto text = read_file(file);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto doc = parse_json(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find("answer");
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    const auto& a = it->get_ref<const std::string&>();
    if (a != "yes" && a != "no") return std::nullopt;
    return a;
}

}  // namespace

std::string build_os() {
#if defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

// Fixed at compile time: an x86_64 build run under translation on an ARM machine still says
// "x86_64", and the Chrome platform is chosen to match.
std::string build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#else
    return "unknown";
#endif
}

// process_env is stored as a function, so variables are read at each lookup and not captured here.
Where where_at(fs::path home) { return Where{build_os(), build_arch(), std::move(home), process_env}; }

Result<fs::path> account_home() {
    if (auto h = env_nonempty("HOME")) return fs::path(*h);
    // sysconf returns -1 when it has no size to suggest, and 16384 bytes are used then. The
    // strings that pw points to live in buf, so the path must be copied out before buf is
    // destroyed.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` still null when the user has no entry, so both are tested.
    // A buffer that is too small gives a nonzero result and ends in the same failure.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] != '\0')
        return fs::path(found->pw_dir);
    return fail("unknown path");
}

std::string_view source_name(ChromeSource s) {
    switch (s) {
        case ChromeSource::Env: return "env";
        case ChromeSource::Installed: return "installed";
        case ChromeSource::System: return "system";
    }
    return "system";
}

std::string_view setting_name(BrowserSetting::Kind k) {
    switch (k) {
        case BrowserSetting::Kind::Off: return "off";
        case BrowserSetting::Kind::NoChrome: return "no-chrome";
        case BrowserSetting::Kind::Added: return "added";
    }
    return "off";
}

std::string server_name() { return launch_file().browser.server; }

fs::path browsers_dir(const Where& where) {
    if (auto d = nonempty(where, "TOVRIN_BROWSERS_DIR")) return fs::path(*d);
    return where.home / ".tovrin" / "browsers";
}

// An unset variable leaves the browser on, and so does a word outside the list: "OFF" switches it
// off, while "" and "2" do not.
bool disabled(const Where& where) {
    auto v = where.env ? where.env("TOVRIN_BROWSER") : std::nullopt;
    return v && one_of(to_lower_ascii(*v), {"0", "no", "off", "false"});
}

// Linux on aarch64 gets nothing, so install_command has no command for it and find_chrome skips
// the installed builds. On Windows every processor name but "x86" maps to win64, "aarch64"
// included.
std::optional<std::string> cft_platform(std::string_view os, std::string_view arch) {
    if (os == "macos") {
        if (arch == "x86_64") return "mac";
        if (arch == "aarch64") return "mac_arm";
        return std::nullopt;
    }
    if (os == "linux") {
        if (arch == "x86_64") return "linux";
        return std::nullopt;
    }
    if (os == "windows") return arch == "x86" ? "win32" : "win64";
    return std::nullopt;
}

// An unknown platform falls through to the Linux layout, so pass only names that cft_platform
// returns.
std::vector<std::string> cft_exe(std::string_view platform) {
    const std::string app = "Google Chrome for Testing";
    if (platform == "mac_arm") return {"chrome-mac-arm64", app + ".app", "Contents", "MacOS", app};
    if (platform == "mac") return {"chrome-mac-x64", app + ".app", "Contents", "MacOS", app};
    if (platform == "win32") return {"chrome-win32", "chrome.exe"};
    if (platform == "win64") return {"chrome-win64", "chrome.exe"};
    return {"chrome-linux64", "chrome"};
}

// "131.0.6778.85" becomes {131, 0, 6778, 85} and "1..x" becomes {1, 0, 0}. There is one element
// more than there are dots, so even an empty text gives {0}.
std::vector<std::uint64_t> numbers(std::string_view text) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // One leading plus is dropped because from_chars does not accept it; "+7" reads as 7.
        if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
        std::uint64_t n = 0;
        bool digits = !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
            // A piece too large for 64 bits counts as 0, like one that is not a number.
            if (ec != std::errc() || p != piece.data() + piece.size()) n = 0;
        }
        out.push_back(n);
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// Nothing is checked for existence here; find_chrome does that. On macOS both Chrome places come
// before both Chromium places, Windows folders whose variable is unset are left out, and every
// other system gets the Linux paths.
std::vector<fs::path> system_candidates(const Where& where) {
    std::vector<fs::path> out;
    if (where.os == "macos") {
        for (const char* app : {"Google Chrome.app/Contents/MacOS/Google Chrome", "Chromium.app/Contents/MacOS/Chromium"}) {
            out.push_back(fs::path("/Applications") / app);
            out.push_back(where.home / "Applications" / app);
        }
    } else if (where.os == "windows") {
        for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"})
            if (auto v = nonempty(where, var)) out.push_back(fs::path(*v) / "Google" / "Chrome" / "Application" / "chrome.exe");
    } else {
        for (const char* p : {"/usr/bin/google-chrome", "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome",
                              "/usr/bin/chromium", "/usr/bin/chromium-browser"})
            out.emplace_back(p);
    }
    return out;
}

std::optional<fs::path> find_installed(const fs::path& chrome_dir, const std::string& platform,
                                       const std::string& pinned) {
    // A missing folder is the normal state before the first install, so it gives nothing instead
    // of an error.
    std::error_code ec;
    fs::directory_iterator it(chrome_dir, ec);
    if (ec) return std::nullopt;
    // The hyphen keeps platforms apart: "mac-" does not match a folder named
    // "mac_arm-131.0.6778.85".
    const std::string prefix = platform + "-";
    std::vector<std::string> ids;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A read error midway ends the scan but keeps the ids gathered so far.
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!is_valid_utf8(name) || !starts_with(name, prefix)) continue;
        ids.push_back(name.substr(prefix.size()));
    }
    // Compares numbers, not text, so "131.0.10" comes before "131.0.9".
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return numbers(a) > numbers(b); });
    // This sort must come second and be stable: it moves the pinned id to the front and leaves the
    // others newest first. With 130, 131 and 132 on disk and 131 pinned, the order is 131, 132,
    // 130.
    std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        return (a == pinned) && (b != pinned);
    });
    // A build folder without its executable, such as one left by an interrupted install, is passed
    // over for the next id.
    for (const auto& id : ids) {
        fs::path exe = chrome_dir / (prefix + id);
        for (const auto& part : cft_exe(platform)) exe /= part;
        if (is_file(exe)) return exe;
    }
    return std::nullopt;
}

std::optional<FoundChrome> find_chrome(const Where& where, const std::vector<fs::path>& candidates) {
    if (auto chosen = nonempty(where, "TOVRIN_CHROME")) {
        if (is_file(*chosen)) return FoundChrome{fs::path(*chosen), ChromeSource::Env};
        return std::nullopt;
    }
    // A machine without a Chrome for Testing platform goes straight on to the candidates.
    if (auto platform = cft_platform(where.os, where.arch)) {
        auto pinned = launch_file().browser.chrome.build_id;
        if (auto exe = find_installed(browsers_dir(where) / "chrome", *platform, pinned))
            return FoundChrome{*exe, ChromeSource::Installed};
    }
    for (const auto& c : candidates)
        if (is_file(c)) return FoundChrome{c, ChromeSource::System};
    return std::nullopt;
}

std::optional<fs::path> machine_chrome() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    Where where = where_at(*home);
    auto found = find_chrome(where, system_candidates(where));
    if (!found) return std::nullopt;
    return found->path;
}

// On Windows npx is a batch script, which needs cmd to run it: {"-y", "x"} becomes cmd /c npx -y
// x. Elsewhere the arguments pass through unchanged.
Launch npx(std::string_view os, std::vector<std::string> args) {
    if (os == "windows") {
        args.insert(args.begin(), {"/c", "npx"});
        return Launch{"cmd", std::move(args)};
    }
    return Launch{"npx", std::move(args)};
}

BrowserSetting setting(const Where& where, const std::optional<std::string>& root) {
    // Tested before the search, so a switched-off browser reports Off even where no Chrome exists.
    if (disabled(where)) return BrowserSetting{BrowserSetting::Kind::Off, std::nullopt};
    auto found = find_chrome(where, system_candidates(where));
    if (!found) return BrowserSetting{BrowserSetting::Kind::NoChrome, std::nullopt};
    const std::string chrome = utf8_lossy(found->path.native());
    // Headless is the default; only the four listed words, in upper or lower case, show a window.
    auto headed = where.env ? where.env("TOVRIN_BROWSER_HEADED") : std::nullopt;
    const bool show = headed && one_of(to_lower_ascii(*headed), {"1", "on", "yes", "true"});

    const BrowserSpec b = launch_file().browser;
    // -y answers npx's install question in advance, since a server started by an agent has nobody
    // at a terminal to answer it.
    std::vector<std::string> args = {"-y", package_arg(b), "--isolated"};
    if (!show) args.push_back("--headless");
    for (const char* a : {"--no-usage-statistics", "--no-performance-crux", "--redact-network-headers"}) args.push_back(a);
    args.insert(args.end(), {"--viewport", b.viewport, "--executablePath", chrome});
    if (root) args.insert(args.end(), {"--workspace", *root});
    Launch line = npx(where.os, std::move(args));
    BrowserEntry entry{line.command, line.args, {{kNoUpdateChecks, "1"}}};
    return BrowserSetting{BrowserSetting::Kind::Added, std::move(entry)};
}

// With --version the server prints and exits instead of staying up to serve, so the caller can
// wait for it to end.
Launch warm_command(std::string_view os) {
    return npx(os, {"-y", package_arg(launch_file().browser), "--version"});
}

// All six keys are written each time; an absent path, source or answer becomes null and is not
// left out.
OJson to_json(const BrowserStatus& s) {
    OJson o = OJson::object();
    o["kind"] = s.kind;
    o["path"] = s.path ? OJson(*s.path) : OJson(nullptr);
    o["source"] = s.source ? OJson(*s.source) : OJson(nullptr);
    o["installable"] = s.installable;
    o["approxMb"] = s.approx_mb;
    o["asked"] = s.asked ? OJson(*s.asked) : OJson(nullptr);
    return o;
}

// The fields set before the disabled test are filled for every kind, so an "off" status still
// tells whether an install is possible and what was answered. Path and source are set only for
// "ready".
BrowserStatus here(const Where& where, const std::vector<fs::path>& candidates) {
    BrowserStatus s;
    s.installable = cft_platform(where.os, where.arch).has_value();
    s.approx_mb = launch_file().browser.chrome.approx_mb;
    s.asked = read_asked(browsers_dir(where) / "asked.json");
    if (disabled(where)) {
        s.kind = "off";
        return s;
    }
    if (auto found = find_chrome(where, candidates)) {
        s.kind = "ready";
        s.path = utf8_lossy(found->path.native());
        s.source = std::string(source_name(found->source));
    } else {
        s.kind = "missing";
    }
    return s;
}

std::optional<Launch> install_command(const Where& where) {
    if (!cft_platform(where.os, where.arch)) return std::nullopt;
    const BrowserSpec b = launch_file().browser;
    // The installer puts builds in chrome/<platform>-<build> under the --path folder, which is
    // where find_chrome looks for them. Changing one side means changing the other.
    return npx(where.os, {"-y", b.installer.package + "@" + b.installer.version, "install",
                          "chrome@" + b.chrome.build_id, "--path", utf8_lossy(browsers_dir(where).native())});
}

Result<BrowserStatus> install_browser(const Where& where, const std::vector<fs::path>& candidates) {
    if (disabled(where)) return fail("TOVRIN_BROWSER is switched off.");
    // A Chrome from any source ends the call here, with nothing run and no answer stored.
    if (find_chrome(where, candidates)) return here(where, candidates);
    auto cmd = install_command(where);
    if (!cmd)
        return fail("Chrome for Testing has no build for this machine. Install Google Chrome or Chromium, or set "
                    "TOVRIN_CHROME to its path.");
    Out out = run_program_for(cmd->command, cmd->args, 1200);
    if (out.code != 0) {
        // The last line of standard output is preferred, then that of standard error, then the
        // exit code, so the message has a detail even when the installer printed nothing.
        auto detail = last_line(out.stdout_text);
        if (!detail) detail = last_line(out.stderr_text);
        if (!detail) detail = "exit " + std::to_string(out.code);
        return fail("Chrome did not install: " + *detail);
    }
    // An exit code of 0 is not enough: the search runs again and must find an executable.
    if (!find_chrome(where, candidates))
        return fail("The installer finished but no Chrome is in " + browsers_dir(where).string() + ".");
    (void)mark_asked(where, "yes");
    // The results of storing the answer and of this fetch are both ignored: Chrome is already in
    // place, and npx -y can still fetch the package on first use.
    Launch warm = warm_command(build_os());
    (void)run_program_for(warm.command, warm.args, 180);
    return here(where, candidates);
}

Status mark_asked(const Where& where, const std::string& answer) {
    // This check also keeps the JSON below well formed, because the answer is put into it without
    // escaping.
    if (answer != "yes" && answer != "no") return fail("answer must be yes or no, not '" + answer + "'");
    const fs::path folder = browsers_dir(where);
    std::error_code ec;
    // The answer may come before any install, so the folder may not exist yet, and write_atomic is
    // told not to create it. A folder that is already there is no error.
    fs::create_directories(folder, ec);
    if (ec) return fail(folder.string() + ": " + errno_text(ec.value()));
    // A temporary file of its own for every write, renamed over asked.json.
    return write_atomic(folder / "asked.json", "{\"answer\":\"" + answer + "\"}\n",
                        WriteOptions{.create_folders = false, .bare_errors = true});
}

Result<BrowserStatus> browser_status() {
    // When there is no home folder, the failure is returned before anything is looked up.
    TRY(auto home, account_home());
    Where where = where_at(home);
    return here(where, system_candidates(where));
}

Result<BrowserStatus> browser_install() {
    TRY(auto home, account_home());
    Where where = where_at(home);
    return install_browser(where, system_candidates(where));
}

Status browser_answer(const std::string& answer) {
    TRY(auto home, account_home());
    return mark_asked(where_at(home), answer);
}

}  // namespace tovrin::agents

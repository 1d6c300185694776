/*
 * Checks how a Chrome is found, reported, configured for the agent's browser tool and installed.
 * Most tests describe a computer with machine(), which feeds made-up variables to the code in
 * place of the process environment, and lay empty files in a temporary folder to stand for
 * executables. The install tests add a World whose fake npx records its calls, so they can compare
 * exact command lines. The tests of machine_chrome and of the two browser commands go through the
 * real environment instead, set for the length of the test.
 */
#include "agents/browser.hpp"

#include <gtest/gtest.h>

#include <map>

#include "connect_world.hpp"

namespace tovrin::agents {
namespace {

using connect_test::World;
using test::TempDir;
using test::write_file;
using Words = std::vector<std::string>;

// The lookup holds its own copy of vars, so the result can outlive the caller's map. A missing
// name gives none, while a name mapped to "" gives an empty string; several tests below depend on
// that difference.
Where machine(std::string os, std::string arch, fs::path home, std::map<std::string, std::string> vars = {}) {
    return Where{std::move(os), std::move(arch), std::move(home), [vars](const std::string& n) -> std::optional<std::string> {
                     auto it = vars.find(n);
                     if (it == vars.end()) return std::nullopt;
                     return it->second;
                 }};
}

// Takes the inner path from cft_exe, so the tests lay files exactly where the code under test
// looks for them. The folder name and the platform are separate so that a test can choose any
// version.
fs::path exe_in(const fs::path& chrome_dir, const std::string& folder, const std::string& platform) {
    fs::path p = chrome_dir / folder;
    for (const auto& part : cft_exe(platform)) p /= part;
    return p;
}

TEST(BrowserNames, PlatformsExecutablesAndNumbers) {
    struct P {
        const char *os, *arch;
        std::optional<std::string> platform;
    } platforms[] = {
        {"macos", "x86_64", "mac"},   {"macos", "aarch64", "mac_arm"}, {"macos", "x86", std::nullopt},
        {"linux", "x86_64", "linux"}, {"linux", "aarch64", std::nullopt}, {"windows", "x86", "win32"},
        {"windows", "aarch64", "win64"}, {"freebsd", "x86_64", std::nullopt},
    };
    // An absent platform means there is no build to install: 32-bit macOS, ARM Linux and FreeBSD
    // have none, while ARM Windows takes the win64 build.
    for (const auto& p : platforms) EXPECT_EQ(cft_platform(p.os, p.arch), p.platform) << p.os << " " << p.arch;

    EXPECT_EQ(cft_exe("linux"), (Words{"chrome-linux64", "chrome"}));
    EXPECT_EQ(cft_exe("mac_arm"), (Words{"chrome-mac-arm64", "Google Chrome for Testing.app", "Contents", "MacOS",
                                         "Google Chrome for Testing"}));
    EXPECT_EQ(cft_exe("win32"), (Words{"chrome-win32", "chrome.exe"}));
    // An unknown platform gets the Linux layout, not an error.
    EXPECT_EQ(cft_exe("anything"), (Words{"chrome-linux64", "chrome"}));

    using N = std::vector<std::uint64_t>;
    EXPECT_EQ(numbers("156.0.8078.80"), (N{156, 0, 8078, 80}));
    // An empty or non-numeric piece counts as 0 and keeps its place, so "1..x" has three numbers.
    EXPECT_EQ(numbers("1..x"), (N{1, 0, 0}));
    // A leading plus is accepted, giving 7. A minus, a lone plus and a value too large for 64 bits
    // each give 0.
    EXPECT_EQ(numbers("+7.-1.+.99999999999999999999"), (N{7, 0, 0, 0}));
    EXPECT_EQ(numbers(""), (N{0}));
}

TEST(BrowserFind, InstalledBuildsPinnedFirstThenNewest) {
    TempDir t;
    const fs::path dir = t / "chrome";
    const std::string pinned = "156.0.8078.80";
    // The mix covers the pinned build, an older and a newer one, another platform whose name also
    // starts with "mac", and a name with no version. The fourth character, '_' or '-', tells which
    // layout to write.
    for (const char* b : {"mac-9.0.1", "mac-156.0.8078.80", "mac-157.0.1", "mac_arm-158.0", "mac-"})
        write_file(exe_in(dir, b, b[3] == '_' ? "mac_arm" : "mac"), "");
    // Has the highest version of all but is a file, so it must never be chosen.
    write_file(dir / "mac-200.0", "a file named like a build");

    // The pinned build wins although 157.0.1 is newer.
    EXPECT_EQ(find_installed(dir, "mac", pinned), exe_in(dir, "mac-156.0.8078.80", "mac"));
    fs::remove_all(dir / "mac-156.0.8078.80");
    // Versions compare as numbers: 157 beats 9, where comparing text would put "9.0.1" last and so
    // newest. The mac_arm build 158.0 must not be taken for a mac one.
    EXPECT_EQ(find_installed(dir, "mac", pinned), exe_in(dir, "mac-157.0.1", "mac"));
    // A build without its executable is passed over.
    fs::remove(exe_in(dir, "mac-157.0.1", "mac"));
    EXPECT_EQ(find_installed(dir, "mac", pinned), exe_in(dir, "mac-9.0.1", "mac"));
    EXPECT_EQ(find_installed(dir, "mac_arm", pinned), exe_in(dir, "mac_arm-158.0", "mac_arm"));
    // A missing folder means nothing is installed; it is not an error.
    EXPECT_EQ(find_installed(t / "missing", "mac", pinned), std::nullopt);

    // Longer wins over its prefix; equal number lists keep their listing order (whichever
    // comes first from the folder, only one folder here has an executable).
    TempDir u;
    write_file(exe_in(u / "chrome", "linux-1.2.0", "linux"), "");
    write_file(exe_in(u / "chrome", "linux-1.2", "linux"), "");
    EXPECT_EQ(find_installed(u / "chrome", "linux", pinned), exe_in(u / "chrome", "linux-1.2.0", "linux"));
}

// Pins the order of the search: the variable first, then an installed build, then the usual
// places. Files are added step by step, so each check also shows that the new source beats those
// already present.
TEST(BrowserFind, ChromeFromTheVariableInstalledOrUsualPlaces) {
    TempDir t;
    const fs::path usual = t / "usr-bin-chromium";
    write_file(usual, "");
    const fs::path mine = t / "my-chrome";
    write_file(mine, "");

    // A variable that names no file ends the search.
    auto gone = machine("linux", "x86_64", t.path(), {{"TOVRIN_CHROME", (t / "nothing").string()}});
    // The usual place does exist here, so an empty result proves that the search did not go on to
    // it.
    EXPECT_FALSE(find_chrome(gone, {usual}));
    // An empty variable counts as unset, and the first usual place is passed over because no file
    // is there.
    auto empty = machine("linux", "x86_64", t.path(), {{"TOVRIN_CHROME", ""}});
    auto found = find_chrome(empty, {t / "absent", usual});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, usual);
    EXPECT_EQ(source_name(found->source), "system");

    auto env = find_chrome(machine("linux", "x86_64", t.path(), {{"TOVRIN_CHROME", mine.string()}}), {usual});
    ASSERT_TRUE(env);
    EXPECT_EQ(env->path, mine);
    EXPECT_EQ(source_name(env->source), "env");

    const fs::path build = exe_in(t / ".tovrin" / "browsers" / "chrome", "linux-156.0.8078.80", "linux");
    write_file(build, "");
    auto installed = find_chrome(machine("linux", "x86_64", t.path()), {usual});
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->path, build);
    EXPECT_EQ(source_name(installed->source), "installed");
    // No Chrome for Testing platform: straight to the usual places.
    EXPECT_EQ(find_chrome(machine("linux", "aarch64", t.path()), {usual})->path, usual);
    // The browsers folder from its variable.
    auto elsewhere = machine("linux", "x86_64", t.path(), {{"TOVRIN_BROWSERS_DIR", (t / "other").string()}});
    EXPECT_EQ(browsers_dir(elsewhere), t / "other");
    // The build under the home folder is no longer seen, because the variable moved the whole
    // browsers folder and nothing is installed in the new one.
    EXPECT_EQ(find_chrome(elsewhere, {usual})->path, usual);
    EXPECT_EQ(browsers_dir(machine("linux", "x86_64", "/h", {{"TOVRIN_BROWSERS_DIR", ""}})), fs::path("/h/.tovrin/browsers"));
}

// Whole lists are compared because their order is the order of preference. On macOS each
// application is looked for in the shared folder and then in the home folder.
TEST(BrowserFind, SystemCandidates) {
    EXPECT_EQ(system_candidates(machine("linux", "x86_64", "/h")),
              (std::vector<fs::path>{"/usr/bin/google-chrome", "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome",
                                     "/usr/bin/chromium", "/usr/bin/chromium-browser"}));
    EXPECT_EQ(system_candidates(machine("macos", "aarch64", "/Users/p")),
              (std::vector<fs::path>{"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                                     "/Users/p/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                                     "/Applications/Chromium.app/Contents/MacOS/Chromium",
                                     "/Users/p/Applications/Chromium.app/Contents/MacOS/Chromium"}));
    // A variable that is empty or unset adds no candidate, so just the PROGRAMFILES path remains.
    EXPECT_EQ(system_candidates(machine("windows", "x86_64", "/h", {{"PROGRAMFILES", "C:"}, {"LOCALAPPDATA", ""}})),
              (std::vector<fs::path>{"C:/Google/Chrome/Application/chrome.exe"}));
}

TEST(BrowserSetting, SwitchesHeadedAndWorkspace) {
    TempDir t;
    const fs::path chrome = t / "chrome";
    write_file(chrome, "");
    const Words head = {"-y", "chrome-devtools-mcp@1.12.0", "--isolated"};
    const Words tail = {"--no-usage-statistics", "--no-performance-crux", "--redact-network-headers", "--viewport",
                        "1440x900", "--executablePath", chrome.string()};
    // Adds a Chrome that exists, so the result depends on the other variables alone. emplace would
    // leave a TOVRIN_CHROME given by the caller as it is.
    auto with = [&](std::map<std::string, std::string> vars) {
        vars.emplace("TOVRIN_CHROME", chrome.string());
        return machine("linux", "x86_64", t.path(), vars);
    };
    // Rebuilds the expected command line in its exact order: --headless stands between the fixed
    // parts, and the workspace comes last.
    auto args = [&](bool headless, Words extra) {
        Words a = head;
        if (headless) a.push_back("--headless");
        a.insert(a.end(), tail.begin(), tail.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };

    auto s = setting(with({}), std::string("/p"));
    ASSERT_EQ(s.kind, BrowserSetting::Kind::Added);
    EXPECT_EQ(s.entry->command, "npx");
    EXPECT_EQ(s.entry->args, args(true, {"--workspace", "/p"}));
    EXPECT_EQ(s.entry->env, (std::map<std::string, std::string>{{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS", "1"}}));
    EXPECT_EQ(setting(with({}), std::nullopt).entry->args, args(true, {}));
    // An empty workspace is still passed on; just an absent one drops the switch.
    EXPECT_EQ(setting(with({}), std::string("")).entry->args, args(true, {"--workspace", ""}));
    // "Yes" shows that letter case does not matter; "2" on the next line shows that not every
    // non-empty value turns the window on.
    EXPECT_EQ(setting(with({{"TOVRIN_BROWSER_HEADED", "Yes"}}), std::nullopt).entry->args, args(false, {}));
    EXPECT_EQ(setting(with({{"TOVRIN_BROWSER_HEADED", "2"}}), std::nullopt).entry->args, args(true, {}));

    for (const char* off : {"OFF", "0", "No", "false"}) {
        // The Chrome path names no file, so getting Off and not NoChrome shows that the switch is
        // looked at first.
        auto m = machine("linux", "x86_64", t.path(), {{"TOVRIN_BROWSER", off}, {"TOVRIN_CHROME", (t / "none").string()}});
        EXPECT_TRUE(disabled(m)) << off;
        EXPECT_EQ(setting(m, std::nullopt).kind, BrowserSetting::Kind::Off) << off;
    }
    // The value is not trimmed, so " off" does not switch the browser off, and neither does the
    // word "disabled".
    for (const char* on : {" off", "disabled", "1"}) EXPECT_FALSE(disabled(with({{"TOVRIN_BROWSER", on}}))) << on;
    auto none = machine("linux", "x86_64", t.path(), {{"TOVRIN_CHROME", (t / "none").string()}});
    EXPECT_EQ(setting(none, std::nullopt).kind, BrowserSetting::Kind::NoChrome);

    // On Windows npx is started through cmd /c, which moves the usual arguments along by two
    // places.
    auto win = setting(machine("windows", "x86_64", t.path(), {{"TOVRIN_CHROME", chrome.string()}}), std::nullopt);
    EXPECT_EQ(win.entry->command, "cmd");
    EXPECT_EQ(Words(win.entry->args.begin(), win.entry->args.begin() + 3), (Words{"/c", "npx", "-y"}));
    EXPECT_EQ(warm_command("linux"), (Launch{"npx", {"-y", "chrome-devtools-mcp@1.12.0", "--version"}}));
    EXPECT_EQ(npx("macos", {"a"}), (Launch{"npx", {"a"}}));
}

// machine_chrome still finds a Chrome while the browser is switched off. Once HOME and USERPROFILE
// are both gone it finds none, even though TOVRIN_CHROME still names a file.
TEST(BrowserFind, MachineChromeIgnoresTheSwitch) {
    TempDir t;
    write_file(t / "chrome", "");
    test::ScopedEnv chrome("TOVRIN_CHROME", (t / "chrome").string());
    test::ScopedEnv off("TOVRIN_BROWSER", "0");
    test::ScopedEnv home("HOME", t.str());
    EXPECT_EQ(machine_chrome(), t / "chrome");
    test::ScopedEnv no_home("HOME", std::nullopt);
    test::ScopedEnv no_profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(machine_chrome(), std::nullopt);
}

// One string checks key order and explicit nulls together with the values.
std::string json_of(const BrowserStatus& s) { return dump_compact(to_json(s)); }

TEST(BrowserStatusAndAnswer, ReportsAndRemembers) {
    TempDir t;
    const fs::path usual = t / "chromium";
    write_file(usual, "");
    auto m = machine("linux", "x86_64", t.path());
    EXPECT_EQ(json_of(here(m, {usual})),
              R"({"kind":"ready","path":")" + usual.string() +
                  R"(","source":"system","installable":true,"approxMb":400,"asked":null})");
    // With no platform build and no candidates, the status is missing and also not installable.
    EXPECT_EQ(json_of(here(machine("linux", "aarch64", t.path()), {})),
              R"({"kind":"missing","path":null,"source":null,"installable":false,"approxMb":400,"asked":null})");

    ASSERT_TRUE(mark_asked(m, "no"));
    const fs::path asked = t / ".tovrin" / "browsers" / "asked.json";
    EXPECT_EQ(test::read_file(asked), "{\"answer\":\"no\"}\n");
    // Exactly one entry in the folder shows that saving the answer leaves no other file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(asked.parent_path()), fs::directory_iterator()), 1);
    auto off = machine("linux", "x86_64", t.path(), {{"TOVRIN_BROWSER", "off"}});
    // The usual Chrome exists, yet an off status names no path. Whether one could be installed and
    // the saved answer are still reported.
    EXPECT_EQ(json_of(here(off, {usual})),
              R"({"kind":"off","path":null,"source":null,"installable":true,"approxMb":400,"asked":"no"})");

    // Just the exact lower-case words are accepted: no capitals, short forms or trailing spaces.
    for (const char* bad : {"No", "y", "", "yes "}) {
        auto r = mark_asked(m, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("answer must be yes or no, not '") + bad + "'");
    }
    // The refused answers left the earlier one in place.
    EXPECT_EQ(test::read_file(asked), "{\"answer\":\"no\"}\n");

    // Unknown words, wrong types and broken JSON all read as no answer, while an extra key does no
    // harm. The last case alone contains "yes", which is how the loop picks the expected value.
    for (const char* other : {R"({"answer":"maybe"})", R"({"answer":true})", "[\"no\"]", "no", R"({"answer":"yes","x":1})"}) {
        write_file(asked, other);
        EXPECT_EQ(here(m, {}).asked, std::string(other).find("yes") != std::string::npos ? std::optional<std::string>("yes")
                                                                                          : std::nullopt)
            << other;
    }
    // A browsers folder that cannot be made.
    auto blocked = machine("linux", "x86_64", t.path(), {{"TOVRIN_BROWSERS_DIR", (usual / "sub").string()}});
    // The folder would lie below a plain file, so it cannot be created. The error must start with
    // that folder's path; the system's own wording after it is not compared.
    auto r = mark_asked(blocked, "yes");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind((usual / "sub").string() + ": ", 0), 0u) << r.error();
}

TEST(BrowserInstall, InstallsThePinnedBuildWithNpx) {
    World w;
    w.install({"npx"});
    test::ScopedEnv chrome("TOVRIN_CHROME", std::nullopt);
    const Where m = machine("linux", "x86_64", w.home, {});
    const fs::path folder = w.home / ".tovrin" / "browsers";
    // Saves a refusal first, so the "yes" in the later status can only come from the install.
    ASSERT_TRUE(mark_asked(m, "no"));

    auto r = install_browser(m, {});
    ASSERT_TRUE(r) << r.error();
    const std::string exe = (folder / "chrome" / "linux-156.0.8078.80" / "chrome-linux64" / "chrome").string();
    EXPECT_EQ(json_of(*r), R"({"kind":"ready","path":")" + exe +
                               R"(","source":"installed","installable":true,"approxMb":400,"asked":"yes"})");
    // The build is installed first, then the browser tool is run once for its version. Both
    // packages and the build are named with exact versions.
    EXPECT_EQ(w.calls(), (Words{"npx|-y|@puppeteer/browsers@3.2.6|install|chrome@156.0.8078.80|--path|" + folder.string(),
                                "npx|-y|chrome-devtools-mcp@1.12.0|--version"}));

    // Found now: nothing runs again.
    w.forget_calls();
    ASSERT_TRUE(install_browser(m, {}));
    EXPECT_TRUE(w.calls().empty());
}

// Runs the fake installer in several failing modes, then the cases refused before any install, and
// last a search path without npx.
TEST(BrowserInstall, FailuresSayWhy) {
    World w;
    w.install({"npx"});
    test::ScopedEnv chrome("TOVRIN_CHROME", std::nullopt);
    const fs::path other = w.t / "browsers elsewhere";
    const Where m = machine("linux", "x86_64", w.home, {{"TOVRIN_BROWSERS_DIR", other.string()}});
    auto error = [&](const Where& where) {
        auto r = install_browser(where, {});
        return r ? std::string("ok") : r.error();
    };
    struct Case {
        const char* mode;
        std::string error;
    } cases[] = {
        {"fail", "Chrome did not install:   80% done"},
        {"blank", "Chrome did not install: exit 1"},
        {"none", "The installer finished but no Chrome is in " + other.string() + "."},
    };
    for (const auto& c : cases) {
        test::ScopedEnv mode("FAKE_INSTALL", c.mode);
        EXPECT_EQ(error(m), c.error) << c.mode;
    }
    // The folder has a space in its name and must still arrive as one argument.
    EXPECT_EQ(w.calls().front(), "npx|-y|@puppeteer/browsers@3.2.6|install|chrome@156.0.8078.80|--path|" + other.string());
    // A failed install must not record a "yes".
    EXPECT_FALSE(fs::exists(other / "asked.json"));

    EXPECT_EQ(error(machine("linux", "x86_64", w.home, {{"TOVRIN_BROWSER", "false"}})), "TOVRIN_BROWSER is switched off.");
    EXPECT_EQ(error(machine("linux", "aarch64", w.home)),
              "Chrome for Testing has no build for this machine. Install Google Chrome or Chromium, or set TOVRIN_CHROME "
              "to its path.");
    // Removed last, because every case above needs npx or stops before using it.
    fs::remove(w.bin / "npx");
    EXPECT_EQ(error(m), "Chrome did not install: npx is not on the PATH");
}

TEST(BrowserInstall, AChromeAlreadyFoundInstallsNothing) {
    World w;
    w.install({"npx"});
    // World's TOVRIN_CHROME is not passed to machine(), so the file is found as a usual place and
    // its source is "system".
    auto r = install_browser(machine("linux", "x86_64", w.home), {w.chrome});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, std::optional<std::string>("system"));
    EXPECT_TRUE(w.calls().empty());
    // Returning early writes nothing, not even an answer.
    EXPECT_FALSE(fs::exists(w.home / ".tovrin"));
}

// These two commands take no Where, so the test shows that they read the real home folder and
// variables and share one saved answer.
TEST(BrowserCommands, UseTheHomeFolderAndTheEnvironment) {
    World w;  // TOVRIN_CHROME names a file
    auto s = browser_status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, std::optional<std::string>("env"));
    ASSERT_TRUE(browser_answer("yes"));
    EXPECT_EQ(test::read_file(w.home / ".tovrin" / "browsers" / "asked.json"), "{\"answer\":\"yes\"}\n");
    EXPECT_EQ(browser_status()->asked, std::optional<std::string>("yes"));
    EXPECT_FALSE(browser_answer("maybe"));
}

}  // namespace
}  // namespace tovrin::agents

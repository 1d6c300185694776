// The window under a headless X server: the test page (built into tovrin-studio-test) drives
// the bridge and reports each step on standard output.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <fstream>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "platform/harness.hpp"

namespace tovrin::test {
namespace {

#define SKIP_WITHOUT_DISPLAY()                                       \
    do {                                                             \
        if (auto why = no_display()) GTEST_SKIP() << "no display: " << *why; \
    } while (0)

bool is_report(const std::string& line, const std::string& step) {
    return line.find("TOVRIN-TEST {\"step\":\"" + step + "\"") != std::string::npos;
}

// A project whose node "evil" holds a page that attacks the bridge.
fs::path attack_project(const Desktop& d) {
    auto root = d.dir.path() / "project";
    write_file(root / ".tovrin/nodes/evil/index.html",
               "<!doctype html><p>node page</p><script src=\"tovrin-app://localhost/attack.js\"></script>\n");
    return root;
}

std::string launch_link(const fs::path& root) { return "tovrin://test?root=" + base64url_encode(root.string()); }

// Takes a screenshot of the whole screen into `dir` and answers what ImageMagick says of it
// (`ops` applied, then `format` printed).
std::string screen_info(const fs::path& dir, const std::string& ops, const std::string& format) {
    auto shot = (dir / "screen.xwd").string();
    return std::string(trim(sh("xwd -root -silent > '" + shot + "' && convert 'xwd:" + shot + "' " + ops +
                               " -format '" + format + "' info:")));
}

// The number of distinct colours on the whole screen.
int screen_colours(const fs::path& dir) { return std::atoi(screen_info(dir, "", "%k").c_str()); }

TEST(Window, PageRunsCommandsWhileFramesAndUnknownNamesAreRefused) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    auto root = attack_project(d);
    std::string link = launch_link(root);
    Running app(studio_test_program(), {link}, d.env());
    ASSERT_TRUE(app.wait_line([](auto& l) { return is_report(l, "ready") || is_report(l, "failed"); }, 60s))
        << app.err();
    auto lines = app.lines();

    auto loaded = page_report(lines, "loaded");
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["bridge"], true);
    EXPECT_EQ((*loaded)["origin"], "tovrin-app://localhost");
    EXPECT_EQ((*loaded)["api"], Json::array({"function", "function", "function", "function"}))
        << "invoke, listen, channel and closeChannel";
    EXPECT_EQ((*loaded)["handler"], false) << "the message handler lives in the bridge's own script world";

    // Frames that are not the interface see no bridge object and cannot reach the top's; the
    // message handler is not there for them to post to, and the relay takes no port of theirs.
    for (auto step : {"sandboxed-attack", "node-attack"}) {
        auto r = page_report(lines, step);
        ASSERT_TRUE(r) << step;
        EXPECT_EQ((*r)["origin"], "null") << step;
        EXPECT_EQ((*r)["bridge"], "undefined") << step;
        EXPECT_EQ((*r)["top"], "blocked") << step;
        EXPECT_EQ((*r)["topDeliver"], "blocked") << step;
        EXPECT_EQ((*r)["handler"], false) << step;
        EXPECT_EQ((*r)["posted"], 0) << step;
        EXPECT_EQ((*r)["handover"], "sent") << step;
    }
    // Their take_deep_links calls did not run: the launch link is still queued for the page.
    auto links = page_report(lines, "links");
    ASSERT_TRUE(links);
    EXPECT_EQ((*links)["ok"], true) << links->dump();
    EXPECT_EQ((*links)["result"], Json::array({link}));
    EXPECT_EQ(app.err().find("refused a bridge call"), std::string::npos)
        << "nothing but the interface reached the message handler";

    // A call nested past the limit is refused with the limit named; the calls after it still run.
    auto deep = page_report(lines, "deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ((*deep)["ok"], false);
    EXPECT_EQ((*deep)["error"], "malformed frame: JSON nested deeper than 256 levels");
    EXPECT_FALSE(fs::exists(d.home / ".tovrin/tabs.json")) << "the refused call ran";

    auto recent = page_report(lines, "recent");
    ASSERT_TRUE(recent);
    EXPECT_EQ((*recent)["ok"], true) << recent->dump();
    EXPECT_EQ((*recent)["result"], Json::array());

    auto unknown = page_report(lines, "unknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["ok"], false);
    EXPECT_EQ((*unknown)["error"], "command no_such_command not allowed");

    // The interface's open_url reached the desktop's browser; the frames' attempts did not.
    auto open = page_report(lines, "open");
    ASSERT_TRUE(open);
    EXPECT_EQ((*open)["ok"], true) << open->dump();
    ASSERT_TRUE(eventually([&] { return !d.opened_links().empty(); }, 15s));
    EXPECT_EQ(d.opened_links(), std::vector<std::string>{"https://example.invalid/from-interface"});

    auto full = page_report(lines, "fullscreen");
    ASSERT_TRUE(full);
    EXPECT_EQ((*full)["value"], false);

    // The page paints the window (a loaded machine may take a while to show it).
    int colours = 0;
    EXPECT_TRUE(eventually([&] { return (colours = screen_colours(d.dir.path())) > 8; }, 30s))
        << "the screenshot is blank: " << colours << " colours";
}

// How many pixels of the screen have exactly the colour `hex` ("#131313").
long screen_pixels_of(const fs::path& dir, const std::string& hex) {
    auto out = screen_info(dir, "-fill black +opaque '" + hex + "' -fill white -opaque '" + hex + "'",
                           "%[fx:round(mean*w*h)]");
    return std::lround(std::atof(out.c_str()));  // printed as 1.2e+06
}

// The application itself, with the interface built into it, shows the interface's main page:
// its dark ground (#131313) fills the window, where the window's own background and the page
// shown when no interface was built are #252525.
TEST(Window, ShowsTheBuiltInterface) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    // The real interface, reaching the backend through the window's bridge: its first screen is
    // Home with the project list, not the note that the backend does not answer.
    Running app(studio_probe_program(), {}, d.env());
    ASSERT_TRUE(app.wait_line([](auto& l) { return is_report(l, "screen") && l.find("\"home\"") != std::string::npos; },
                              60s))
        << "reports:\n" << join(app.lines(), "\n") << "\n" << app.err();
    for (const auto& r : page_reports(app.lines())) EXPECT_NE(r["step"], "error") << r.dump();
    for (const auto& r : page_reports(app.lines()))
        if (r["step"] == "screen" && r["screen"] == "home") EXPECT_EQ(r["bridge"], "object");

    // And it is painted: the window's own background (#252525, seen until the page draws)
    // has given way to the page.
    long unpainted = 0;
    EXPECT_TRUE(eventually([&] { return (unpainted = screen_pixels_of(d.dir.path(), "#252525")) < 50'000; }, 60s))
        << unpainted << " pixels still show the window's background\n" << app.err();
    // The text may be drawn a little after the ground on a loaded machine.
    int colours = 0;
    EXPECT_TRUE(eventually([&] { return (colours = screen_colours(d.dir.path())) > 8; }, 60s))
        << "no text on the page (" << colours << " colours)";
}

// The window lives in a module beside the executable; an executable without it says so and
// ends instead of serving on quietly, whether the window was asked for or came by default.
TEST(Window, AMissingWindowModuleIsAClearError) {
    Desktop d;
    fs::path lone = d.dir.path() / "bin" / "tovrin-studio";
    fs::create_directories(lone.parent_path());
    fs::copy_file(studio_program(), lone);
    fs::permissions(lone, fs::perms::owner_all);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"tovrin://open"}}) {
        auto env = d.env();
        env.set("DISPLAY", ":97");  // named; never reached
        Running run(lone.string(), args, env);
        auto said = run.wait_line([](auto& l) { return l.find("the window cannot be shown") != std::string::npos; }, 30s);
        ASSERT_TRUE(said) << join(run.lines(), "\n");
        EXPECT_NE(said->find((lone.parent_path() / "tovrin-window.so").string()), std::string::npos) << *said;
        EXPECT_NE(said->find((d.dir.path() / "lib/tovrin-studio/tovrin-window.so").string()), std::string::npos) << *said;
        auto status = run.wait_exit(30s);
        ASSERT_TRUE(status) << "kept running without its window module";
        EXPECT_TRUE(status->exited && status->code == 1) << *said;
    }
}

TEST(Window, SecondLaunchHandsItsLinkToTheRunningInstance) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    Running first(studio_test_program(), {"tovrin://test"}, d.env());
    ASSERT_TRUE(first.wait_line([](auto& l) { return is_report(l, "ready"); }, 60s)) << first.err();

    Running second(studio_test_program(), {"tovrin://open?x=1"}, d.env());
    auto status = second.wait_exit(30s);
    ASSERT_TRUE(status) << "the second launch kept running";
    EXPECT_TRUE(status->exited && status->code == 0) << second.err();
    EXPECT_TRUE(page_reports(second.lines()).empty()) << "the second launch opened a window of its own";

    auto event = first.wait_line([](auto& l) { return is_report(l, "deep-link"); }, 30s);
    ASSERT_TRUE(event);
    auto reports = page_reports({*event});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["url"], "tovrin://open?x=1");
}

TEST(Window, LinkOpenedThroughTheDesktopEntryReachesTheRunningInstance) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    // The repository's desktop entry, installed for this home, with `tovrin-studio` on the path.
    auto bin = d.dir.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(studio_test_program(), bin / "tovrin-studio");
    auto entry = read_file(fs::path(TOVRIN_FAKES_DIR).parent_path().parent_path() / "app/app.tovrin.studio.desktop");
    auto apps = d.home / ".local/share/applications";
    write_file(apps / "app.tovrin.studio.desktop", entry);
    // The index that update-desktop-database makes from the entries' MIME types.
    std::string cache = "[MIME Cache]\n";
    for (auto& line : split(entry, '\n'))
        if (starts_with(line, "MimeType="))
            for (auto& type : split(line.substr(9), ';'))
                if (!type.empty()) cache += type + "=app.tovrin.studio.desktop;\n";
    write_file(apps / "mimeinfo.cache", cache);
    auto env = d.env();
    env.set("PATH", bin.string() + ":" + env.get("PATH").value_or("/usr/bin:/bin"));

    Running first(studio_test_program(), {"tovrin://test"}, env);
    ASSERT_TRUE(first.wait_line([](auto& l) { return is_report(l, "ready"); }, 60s)) << first.err();

    // What a browser does with a tovrin:// link: the desktop's default handler for the scheme.
    d.apply();
    ScopedEnv path("PATH", env.get("PATH"));
    GError* err = nullptr;
    ASSERT_TRUE(g_app_info_launch_default_for_uri("tovrin://open?via=desktop", nullptr, &err))
        << (err ? err->message : "");
    auto event = first.wait_line([](auto& l) { return is_report(l, "deep-link"); }, 60s);
    ASSERT_TRUE(event) << first.err();
    EXPECT_EQ(page_reports({*event})[0]["url"], "tovrin://open?via=desktop");
}

TEST(Window, CrashedWebProcessLoadsTheInterfaceAgain) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    Running app(studio_test_program(), {"tovrin://test"}, d.env());
    ASSERT_TRUE(app.wait_line([](auto& l) { return is_report(l, "ready"); }, 60s)) << app.err();

    // The web process is a child of the application named after WebKit's web process.
    std::string pids(trim(sh("for p in $(pgrep -P " + std::to_string(app.pid()) +
                             "); do grep -l WebKitWebProces /proc/$p/comm >/dev/null 2>&1 && echo $p; done")));
    auto web = split(pids, '\n');
    ASSERT_FALSE(web.empty() || web[0].empty()) << "no web process found";
    ASSERT_EQ(::kill(std::atoi(web[0].c_str()), SIGKILL), 0);

    ASSERT_TRUE(eventually([&] {
        int loaded = 0;
        for (auto& r : page_reports(app.lines()))
            if (r["step"] == "loaded") ++loaded;
        return loaded >= 2;
    }, 60s)) << app.err();
    EXPECT_NE(app.err().find("the web process crashed"), std::string::npos) << app.err();
    EXPECT_TRUE(app.wait_line([](auto& l) { return is_report(l, "ready"); }, 60s));
}

// Processes whose environment holds `entry` ("NAME=value").
std::vector<pid_t> processes_with(const std::string& entry) {
    std::vector<pid_t> out;
    for (auto& p : fs::directory_iterator("/proc")) {
        auto name = p.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(p.path() / "environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (auto& e : split(env, '\0'))
            if (e == entry) out.push_back(std::atoi(name.c_str()));
    }
    return out;
}

TEST(Window, ClosingTheWindowStopsTheTerminalsItStarted) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    auto root = d.dir.path() / "project";
    fs::create_directories(root / ".tovrin/nodes");
    auto env = d.env();
    env.set("SHELL", "/bin/sh");  // terminals run the login shell
    Running app(studio_test_program(), {launch_link(root) + "&open=sleep%20100"}, env);
    auto opened = app.wait_line([](auto& l) { return is_report(l, "terminal"); }, 60s);
    ASSERT_TRUE(opened) << app.err();
    auto report = page_reports({*opened});
    ASSERT_EQ(report.size(), 1u);
    ASSERT_EQ(report[0]["ok"], true) << report[0].dump();
    std::string marker = "TOVRIN_ROOT=" + root.string();
    ASSERT_TRUE(eventually([&] { return !processes_with(marker).empty(); }, 30s))
        << "no terminal process: " << report[0].dump();

    ASSERT_TRUE(close_window_of(app.pid()));
    auto status = app.wait_exit(30s);
    ASSERT_TRUE(status) << "still running after its window closed";
    EXPECT_TRUE(status->exited && status->code == 0) << app.err();
    EXPECT_TRUE(eventually([&] { return processes_with(marker).empty(); }, 15s))
        << processes_with(marker).size() << " processes of the terminal left behind";
}

TEST(Window, QuitEndsTheApplicationAndItsHelpers) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    Running app(studio_test_program(), {"tovrin://test"}, d.env());
    ASSERT_TRUE(app.wait_line([](auto& l) { return is_report(l, "ready"); }, 60s)) << app.err();
    app.signal(SIGTERM);
    auto status = app.wait_exit(30s);
    ASSERT_TRUE(status) << "still running after SIGTERM";
    EXPECT_TRUE(status->exited && status->code == 0) << "status " << status->code << ", signal " << status->signal
                                                     << "\n" << app.err();
    EXPECT_TRUE(eventually([&] { return group_gone(app.pid()); }, 15s)) << "processes left in the group";
}

// A file dragged from a file manager onto the composer arrives with its path: the window reports
// the drop's paths to the interface, which keeps the path with the attached picture (and so in
// the session file's composer record) instead of only its name.
TEST(Window, FileDroppedOnTheComposerArrivesWithItsPath) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    auto root = d.dir.path() / "drop-here";
    fs::create_directories(root / ".tovrin");
    write_file(d.home / ".local/share/app.tovrin.studio/recent-projects.json",
               Json::array({Json{{"root", root.string()}, {"name", "Drop here"}}}).dump());
    // A 1×1 PNG in a folder whose name has a space, as file managers send it (percent-encoded).
    auto picture = d.dir.path() / "my pictures" / "shot.png";
    write_file(picture, base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==").value());
    Running app(studio_probe_program(), {}, d.env());
    ASSERT_TRUE(app.wait_line([](auto& l) { return is_report(l, "composer"); }, 90s))
        << "reports:\n" << join(app.lines(), "\n") << "\n" << app.err();
    auto place = *page_report(app.lines(), "composer");
    double scale = place["scale"].get<double>();
    int x = static_cast<int>(place["x"].get<double>() * scale), y = static_cast<int>(place["y"].get<double>() * scale);
    gchar* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr);
    std::string list = std::string(uri) + "\r\n";
    g_free(uri);
    ASSERT_EQ(drop_uris_on(app.pid(), x, y, list, 30s), "") << app.err();

    auto session = root / ".tovrin/session.json";
    Json refs;
    EXPECT_TRUE(eventually(
        [&] {
            auto parsed = parse_json(read_file(session));
            if (!parsed || !parsed->contains("composer")) return false;
            refs = (*parsed)["composer"].value("refs", Json::array());
            return !refs.empty();
        },
        30s))
        << "no reference in " << session << "\n" << app.err();
    ASSERT_EQ(refs.size(), 1u) << refs.dump();
    EXPECT_EQ(refs[0].value("kind", ""), "image") << refs.dump();
    EXPECT_EQ(refs[0].value("path", ""), picture.string()) << refs.dump();
    for (const auto& r : page_reports(app.lines())) EXPECT_NE(r["step"], "error") << r.dump();
}

// The composer's microphone in the real window listens through the application's own recogniser:
// with a spoken file as the sound source, the voice pill shows the words it heard.
TEST(Window, TheComposersMicrophoneShowsWhatTheRecogniserHeard) {
    SKIP_WITHOUT_DISPLAY();
    Desktop d;
    auto wav = d.dir.path() / "open.wav";
    std::string said = sh("espeak-ng -w '" + wav.string() + "' 'open the canvas' 2>&1");
    ASSERT_TRUE(fs::exists(wav)) << "espeak-ng could not speak: " << said;
    auto root = d.dir.path() / "speak-here";
    fs::create_directories(root / ".tovrin");
    write_file(d.home / ".local/share/app.tovrin.studio/recent-projects.json",
               Json::array({Json{{"root", root.string()}, {"name", "Speak here"}}}).dump());
    auto env = d.env();
    env.set("TOVRIN_SPEECH_FILE", wav.string());
    Running app(studio_probe_program(), {}, env);
    // The pill reads "Listening…" until words come, then what was heard, or the error's message.
    auto voice = [](const std::string& line) -> std::optional<Json> {
        if (!is_report(line, "voice")) return std::nullopt;
        auto r = parse_json(line.substr(line.find('{')));
        if (!r) return std::nullopt;
        return *r;
    };
    auto settled = [&](const std::string& line) {
        auto r = voice(line);
        if (!r) return false;
        std::string text = r->value("text", "");
        return r->value("phase", "") == "error" || (!text.empty() && text != "Listening…" && text != "Finishing…");
    };
    auto line = app.wait_line(settled, 120s);
    ASSERT_TRUE(line) << "reports:\n" << join(app.lines(), "\n") << "\n" << app.err();
    Json r = *voice(*line);
    EXPECT_NE(r.value("phase", ""), "error") << r.dump();
    std::string text = r.value("text", "");
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); })) << r.dump();
    for (const auto& p : page_reports(app.lines())) EXPECT_NE(p["step"], "error") << p.dump();
}

}  // namespace
}  // namespace tovrin::test

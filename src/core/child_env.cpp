/*
 * Prepares the environment outside programs run in, finds programs in a list of folders and runs
 * them under a time limit. The search path begins with what a login shell reports, which is read
 * on first use and kept for the life of the process. A probe takes a command with that path,
 * strips the session variables, runs it and condenses the outcome into a small record that can be
 * written as JSON. The plainer capture leaves the command's environment as given, so reading the
 * login path can use it without needing that path first.
 */
#include "core/child_env.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tovrin {

using namespace std::chrono_literals;

namespace {
// Printed on both sides of the path so that anything profile scripts write before or after it can
// be cut away. The shell command below repeats this text literally, and the two must stay equal.
constexpr const char* kMarker = "__TOVRIN_PATH__";

std::string read_login_path() {
    std::string shell = env_get("SHELL").value_or("/bin/zsh");
    if (!is_valid_utf8(shell)) shell = "/bin/zsh";
    proc::Command cmd;
    cmd.program = shell;
    // The path is passed as an argument to %s and not as the format, so a percent sign in it is
    // printed unchanged.
    cmd.args = {"-lc", "printf '__TOVRIN_PATH__%s__TOVRIN_PATH__' \"$PATH\""};
    auto out = capture(cmd, 5s);
    if (!out) return "";
    std::string_view s = *out, m = kMarker;
    auto a = s.find(m);
    if (a == std::string_view::npos) return "";
    // Starts behind the first marker, which would otherwise be found again.
    auto b = s.find(m, a + m.size());
    if (b == std::string_view::npos) return "";
    return std::string(s.substr(a + m.size(), b - a - m.size()));
}
}  // namespace

std::optional<std::string> process_env(const std::string& name) {
    auto v = env_get(name.c_str());
    if (!v || !is_valid_utf8(*v)) return std::nullopt;
    return v;
}

// Concurrent first callers wait for a single shell run. A failed read is stored as an empty string
// and is not tried again in this process, so later callers work without a login path.
const std::string& login_path() {
    static std::once_flag once;
    static std::string value;
    std::call_once(once, [] { value = read_login_path(); });
    return value;
}

// The first occurrence keeps its place: "a", "b", "a", "" becomes "a", "b". Dropping empty entries
// matters for a search path, where shells take an empty one as the current folder.
std::vector<std::string> unique_entries(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& e : entries)
        if (!e.empty() && seen.insert(e).second) out.push_back(e);
    return out;
}

// The order decides which of two programs with the same name is found. A login path "/a:/b" and a
// PATH of "/b:/c" give "/a:/b:/c", followed by the fixed folders not yet listed.
std::string child_path() {
    std::vector<std::string> all;
    const std::string& login = login_path();
    if (!login.empty())
        for (auto& e : split(login, ':')) all.push_back(e);
    auto path = env_get("PATH");
    if (path)
        for (auto& e : split(*path, ':')) all.push_back(e);
    if (auto home = home_dir()) all.push_back(*home + "/.local/bin");
    all.push_back("/opt/homebrew/bin");
    all.push_back("/usr/local/bin");
    // Entries come from splitting at ":", so joining them back cannot fail.
    return join(unique_entries(all), ":");
}

std::vector<std::string> child_path_dirs() { return split(child_path(), ':'); }

std::optional<fs::path> find_in(const std::vector<std::string>& folders, const std::string& name) {
    for (const auto& dir : folders) {
        fs::path cand = fs::path(dir) / name;
        struct stat st{};
        // One execute bit is enough, whether for owner, group or others. Folders carry such bits
        // as well, hence the test for a regular file.
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return cand;
    }
    return std::nullopt;
}

proc::Command child_command(const std::string& program, std::vector<std::string> args) {
    proc::Command cmd;
    cmd.program = program;
    cmd.args = std::move(args);
    cmd.env.set("PATH", child_path());
    return cmd;
}

std::optional<std::string> capture(const proc::Command& cmd, std::chrono::milliseconds limit) {
    proc::RunOptions o;
    o.limit = limit;
    o.capture_err = false;
    o.poll = 20ms;
    o.drain = 1s;
    auto r = proc::run(cmd, o);
    if (!r.success()) return std::nullopt;
    // Output that is not UTF-8 gives an empty string, so a caller can still tell this run from a
    // failed one.
    if (!is_valid_utf8(r.out)) return std::string();
    return r.out;
}

ProbeOut probe(const fs::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit, const std::optional<fs::path>& folder) {
    proc::Command cmd = child_command(program.string(), args);
    without_host_session(cmd);
    cmd.cwd = folder;
    proc::RunOptions o;
    o.limit = limit;
    o.poll = 20ms;
    o.drain = 1s;
    auto r = proc::run(cmd, o);
    ProbeOut p;
    // A program that did not start has neither code nor output; not_found separates a missing file
    // from other reasons, such as a denied permission.
    if (r.end == proc::RunResult::End::StartFailed) {
        p.not_found = r.start_errno == ENOENT;
        return p;
    }
    // Any other ending leaves the code empty, while the output collected so far is still returned.
    if (r.end == proc::RunResult::End::Exited) p.code = r.code;
    auto text = [](const std::string& s) { return is_valid_utf8(s) ? s : std::string(); };
    // Each stream is checked on its own, so unreadable standard error does not cost the standard
    // output.
    p.out = text(r.out) + text(r.err);
    return p;
}

std::vector<std::string> host_session_vars(const std::vector<std::string>& names, bool host_session) {
    static const std::set<std::string> always = {
        "AI_AGENT",
        "CLAUDECODE",
        "CLAUDE_PID",
        "CLAUDE_CODE_EXECPATH",
        "CLAUDE_CODE_ENTRYPOINT",
        "CLAUDE_CODE_SESSION_ID",
        "CLAUDE_AGENT_SDK_VERSION",
        "CLAUDE_CODE_CHILD_SESSION",
        "CLAUDE_CODE_HOST_SESSION_ID",
        "CLAUDE_CODE_MESSAGING_SOCKET",
        "CLAUDE_CODE_SESSION_ATTENDED",
        "CLAUDE_CODE_TERMINAL_MCP_TOOLS",
        "CLAUDE_AGENT_SDK_MCP_NO_PREFIX",
        "CLAUDE_CODE_DESKTOP_APP_VERSION",
        "CLAUDE_CODE_SDK_HAS_HOST_AUTH_REFRESH",
    };
    // These two are removed only when the caller reports a host session; otherwise the child keeps
    // them.
    static const std::set<std::string> sign_in = {"CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE_OAUTH_SCOPES"};
    std::vector<std::string> out;
    for (const auto& n : names)
        if (always.count(n) || (host_session && sign_in.count(n))) out.push_back(n);
    return out;
}

// The names come from this process's own environment, so a listed variable that was set only on
// the command stays there.
void without_host_session(proc::Command& cmd) {
    std::vector<std::string> names;
    const proc::Env own = proc::Env::inherit();
    for (const auto& [k, v] : own.vars())
        if (is_valid_utf8(k)) names.push_back(k);
    // The presence of either variable marks a host session, whatever its value, and extends the
    // removal to the sign-in pair.
    bool host = std::find(names.begin(), names.end(), "CLAUDE_CODE_HOST_SESSION_ID") != names.end() ||
                std::find(names.begin(), names.end(), "CLAUDE_CODE_SDK_HAS_HOST_AUTH_REFRESH") !=
                    names.end();
    for (const auto& n : host_session_vars(names, host)) cmd.env.unset(n);
}

OJson JsonCodec<ProbeOut>::write(const ProbeOut& p) {
    OJson o = OJson::object();
    // A missing exit code is written as null, so the object has the same three keys for every
    // outcome.
    o["code"] = p.code ? OJson(*p.code) : OJson(nullptr);
    o["out"] = p.out;
    o["notFound"] = p.not_found;
    return o;
}

}  // namespace tovrin

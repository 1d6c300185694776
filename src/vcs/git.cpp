#include "vcs/git.hpp"

#include "agents/child.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tovrin::vcs {

using namespace std::chrono_literals;

namespace {
std::chrono::milliseconds git_limit() {
    if (auto v = env_get("TOVRIN_GIT_TIMEOUT_MS"))
        if (auto ms = parse_positive(*v)) return std::chrono::milliseconds(*ms);
    return 60s;
}
}  // namespace

Result<std::string> git(const fs::path& folder, const std::vector<std::string>& args) {
    // A repository's own configuration must not start a file-system monitor program on a query.
    std::vector<std::string> argv = {"-c", "core.fsmonitor=false", "-C", folder.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    proc::Command cmd = agents::child_command("git", std::move(argv));
    cmd.env.set("GIT_TERMINAL_PROMPT", "0");

    proc::RunOptions opts;
    opts.limit = git_limit();
    opts.poll = 15ms;
    proc::RunResult r = proc::run(cmd, opts);

    const std::string what = args.empty() ? "git" : "git " + args.front();
    switch (r.end) {
        case proc::RunResult::End::StartFailed:
            return fail(proc::could_not_run(what, r.error));
        case proc::RunResult::End::WaitFailed:
            return fail("could not wait for " + what + ": " + r.error);
        case proc::RunResult::End::TimedOut:
            return fail(proc::took_too_long(what, *opts.limit));
        case proc::RunResult::End::Exited:
        case proc::RunResult::End::Signaled:
            break;
    }
    if (r.success()) return utf8_lossy(r.out);
    return fail(std::string(trim(utf8_lossy(r.err))));
}

}  // namespace tovrin::vcs

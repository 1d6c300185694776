/*
 * Runs git as a child process under a time limit and cuts what it prints into usable pieces. git()
 * has git_command build the command, waits for it in output_within and turns anything but exit
 * code 0 into an error. The remaining helpers work on either side of that call: scoped extends the
 * arguments beforehand, and the splitters and the counter read the output afterwards.
 */
#include "vcs/git.hpp"

#include "core/child_env.hpp"
#include "core/env.hpp"
#include "core/text.hpp"

namespace tovrin::vcs {

using namespace std::chrono_literals;

namespace {

// Far beyond any real wait, and small enough that deadline arithmetic cannot overflow.
constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 365 * 100);

}  // namespace

Result<Finished> output_within(const proc::Command& cmd, std::chrono::milliseconds limit,
                               const std::string& label) {
    proc::RunOptions o;
    o.limit = limit;
    o.poll = 15ms;
    auto r = proc::run(cmd, o);
    switch (r.end) {
        case proc::RunResult::End::StartFailed:
            return fail(proc::could_not_run(label, r.error));
        case proc::RunResult::End::WaitFailed:
            return fail("could not wait for " + label + ": " + r.error);
        case proc::RunResult::End::TimedOut:
            return fail(proc::took_too_long(label, limit));
        // A nonzero exit or a death by signal still counts as finished: the caller gets the status
        // and both outputs and decides what they mean.
        case proc::RunResult::End::Exited:
        case proc::RunResult::End::Signaled:
            break;
    }
    Finished f;
    f.status.exited = r.end == proc::RunResult::End::Exited;
    f.status.code = r.code;
    f.status.signal = r.signal;
    f.out = std::move(r.out);
    f.err = std::move(r.err);
    return f;
}

std::chrono::milliseconds limit(const char* variable, std::chrono::milliseconds fallback) {
    auto v = env_get(variable);
    if (!v || !is_valid_utf8(*v)) return fallback;
    auto n = parse_positive(*v);
    if (!n) return fallback;
    // Compared while still unsigned: a value such as 18446744073709551615 would turn negative in
    // the cast below, so it is capped first.
    if (*n >= static_cast<std::uint64_t>(kLongestLimit.count())) return kLongestLimit;
    return std::chrono::milliseconds(static_cast<std::int64_t>(*n));
}

proc::Command git_command(const fs::path& folder, const std::vector<std::string>& args) {
    // `-c` and `-C` are options of git itself, so they have to stand before the subcommand that
    // opens `args`.
    std::vector<std::string> all = {"-c", "core.fsmonitor=false", "-C", folder.string()};
    all.insert(all.end(), args.begin(), args.end());
    proc::Command cmd = child_command("git", std::move(all));
    cmd.env.set("GIT_TERMINAL_PROMPT", "0");
    return cmd;
}

Result<std::string> git(const fs::path& folder, const std::vector<std::string>& args) {
    std::string label(trim("git " + (args.empty() ? std::string() : args.front())));
    TRY(Finished f, output_within(git_command(folder, args), limit("TOVRIN_GIT_TIMEOUT_MS", 60s), label));
    if (f.status.exited && f.status.code == 0) return utf8_lossy(f.out);
    return fail(std::string(trim(utf8_lossy(f.err))));
}

// The "--" ends the options, so whatever is added after this call is read by git as a path.
std::vector<std::string> scoped(std::vector<std::string> args) {
    args.insert(args.end(), {"--", ".", ":(exclude).tovrin"});
    return args;
}

std::vector<std::string> nul_items(std::string_view out) {
    std::vector<std::string> items;
    for (auto& piece : split(out, '\0'))
        if (!piece.empty()) items.push_back(std::move(piece));
    return items;
}

std::vector<std::string> text_lines(std::string_view out) {
    std::vector<std::string> lines = split(out, '\n');
    // Text that ends in a newline leaves one empty piece after it. Only that one goes, so blank
    // lines inside or at the end of the output survive.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

std::size_t status_entries(std::string_view out) {
    std::size_t n = 0;
    auto items = nul_items(out);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ++n;
        // "XY new\0old\0": a rename or copy names its source in the field that follows.
        const std::string& e = items[i];
        if (e.size() >= 2 && (e[0] == 'R' || e[0] == 'C' || e[1] == 'R' || e[1] == 'C')) ++i;
    }
    return n;
}

}  // namespace tovrin::vcs

/*
 * Answers questions about one branch by running git and reading its text. status_of settles the
 * branch with local_branch, finds its worktree, then gathers the counts, the commit and the
 * default branch; just the first step and the commit lookup can make it fail. diff_of finds where
 * the branch left its base and passes that commit to working_diff when the branch has a worktree.
 * Names given by a caller are validated before they become git arguments.
 */
#include "vcs/status.hpp"

#include <charconv>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "vcs/git.hpp"

namespace tovrin::vcs {

namespace {

constexpr std::size_t kUntrackedDiffs = 60;

std::string trimmed(const Result<std::string>& r) { return r ? std::string(trim(*r)) : std::string(); }

// The whole text must be a number that fits: "12" gives 12, while "12a", "" and a value beyond 64
// bits give none.
std::optional<std::uint64_t> parse_count(std::string_view s) {
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Splits at ASCII whitespace, dropping empty pieces.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !space(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool ref_exists(const fs::path& root, const std::string& ref) {
    return !trimmed(git(root, {"rev-parse", "--verify", "--quiet", ref})).empty();
}

}  // namespace

Result<std::string> local_branch(const fs::path& root, const std::optional<std::string>& branch) {
    std::string b;
    if (branch && !branch->empty()) {
        TRY_VOID(validate_branch(*branch));
        b = *branch;
    } else {
        b = trimmed(git(root, {"branch", "--show-current"}));
        if (b.empty()) return fail("No branch is checked out here (HEAD is detached), so name the branch.");
        // Only plumbing can make such a name; git would read it as an option wherever it goes.
        if (b.front() == '-') return validate_branch(b).take_error();
    }
    // The full ref name keeps a tag or remote branch of the same name from passing. A new
    // repository's branch without commits is refused here too.
    if (!ref_exists(root, "refs/heads/" + b)) return fail("There is no branch called " + b + " in this project.");
    return b;
}

std::optional<std::string> worktree_of(const fs::path& root, const std::string& branch) {
    auto out = git(root, {"worktree", "list", "--porcelain"});
    if (!out) return std::nullopt;
    std::optional<std::string> path;
    const std::string wanted = "branch refs/heads/" + branch;
    for (const auto& line : text_lines(*out)) {
        // Each block of the listing opens with its "worktree" line, so the path held when the
        // branch line turns up belongs to the same block.
        if (starts_with(line, "worktree ")) path = line.substr(9);
        if (line == wanted) return path;
    }
    return std::nullopt;
}

std::string default_branch(const fs::path& root) {
    std::string head = trimmed(git(root, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}));
    if (starts_with(head, "origin/")) return head.substr(7);
    bool main = ref_exists(root, "refs/remotes/origin/main");
    bool master = ref_exists(root, "refs/remotes/origin/master");
    // With both present, or neither, there is no ground to choose, and the answer is "".
    if (main != master) return main ? "main" : "master";
    return "";
}

Result<GitStatus> status_of(const fs::path& root, const std::optional<std::string>& branch) {
    GitStatus s;
    TRY(s.branch, local_branch(root, branch));
    const std::string& b = s.branch;
    auto worktree = worktree_of(root, b);
    s.checked_out = worktree.has_value();

    std::string up = trimmed(git(root, {"rev-parse", "--abbrev-ref", b + "@{upstream}"}));
    if (!up.empty()) {
        s.upstream = up;
        // The left count is commits found just on the branch, the right one those found just
        // upstream: "2\t5" means 2 ahead and 5 behind.
        auto counts = git(root, {"rev-list", "--left-right", "--count", "refs/heads/" + b + "..." + up});
        std::string text = counts ? *counts : std::string("0\t0");
        auto w = words(text);
        if (w.size() > 0) s.ahead = parse_count(w[0]).value_or(0);
        if (w.size() > 1) s.behind = parse_count(w[1]).value_or(0);
    } else {
        // Without an upstream, "ahead" counts the commits that no remote-tracking branch contains,
        // and "behind" stays 0.
        s.ahead = parse_count(trimmed(git(root, {"rev-list", "--count", "refs/heads/" + b, "--not", "--remotes"})))
                      .value_or(0);
    }

    if (worktree) {
        // Asked in the branch's own worktree, since root may have another branch checked out. A
        // branch with no worktree keeps 0.
        auto st = git(*worktree, scoped({"status", "--porcelain", "-z"}));
        if (st) s.dirty = status_entries(*st);
    }

    TRY(std::string sha, git(root, {"rev-parse", "refs/heads/" + b}));
    s.sha = std::string(trim(sha));
    std::string def = default_branch(root);
    if (!def.empty()) s.default_branch = def;
    return s;
}

std::string working_diff(const fs::path& folder, const std::string& base) {
    std::vector<std::string> parts;
    auto tracked = git(folder, scoped({"diff", "--no-color", "--no-ext-diff", base}));
    if (tracked) parts.push_back(*tracked);

    auto listed = git(folder, {"ls-files", "--others", "--exclude-standard", "-z"});
    std::vector<std::string> files;
    if (listed)
        for (auto& f : nul_items(*listed)) {
            if (starts_with(f, ".tovrin/")) continue;
            files.push_back(std::move(f));
            // Counted after the .tovrin/ files are dropped, so they use up none of the 60 places.
            // Each file kept costs one git process.
            if (files.size() == kUntrackedDiffs) break;
        }
    for (const auto& f : files) {
        // git answers 1 for "there is a difference"; the status does not matter here.
        auto r = proc::run(git_command(folder, {"diff", "--no-color", "--no-index", "--", "/dev/null", f}));
        if (r.end == proc::RunResult::End::Exited || r.end == proc::RunResult::End::Signaled)
            parts.push_back(utf8_lossy(r.out));
    }

    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += "\n";
        out += p;
    }
    return out;
}

Result<std::string> diff_of(const fs::path& root, const std::optional<std::string>& branch,
                            const std::optional<std::string>& base) {
    // Just an absent branch means the working tree. An empty name goes on to validation, unlike in
    // local_branch, where it means the current branch.
    if (!branch) return working_diff(root, "HEAD");
    TRY_VOID(validate_branch(*branch));
    std::string from = base.value_or("HEAD");
    if (from != "HEAD") TRY_VOID(validate_branch(from));
    // Diffing from the common ancestor leaves out what the base gained since the branch left it.
    // With no common ancestor git fails, and so does this call.
    TRY(std::string mb, git(root, {"merge-base", from, *branch}));
    std::string m(trim(mb));
    // The worktree route also shows uncommitted and untracked work; the diff below it covers
    // commits alone.
    if (auto w = worktree_of(root, *branch)) return working_diff(*w, m);
    return git(root, scoped({"diff", "--no-color", "--no-ext-diff", m, *branch}));
}

}  // namespace tovrin::vcs

/*
 * Drives the gh command line to look up, create and merge pull requests, and turns its JSON into
 * PullRequest values. Every call goes through gh(), which sorts the result into Ok with the
 * output, Failed with a message, or NotInstalled. Lookups pass the output on to parse_pr_text,
 * which has parse_check classify each check and tallies the results. Creating and merging do not
 * trust gh's own output: once the command succeeds they read the pull request back and answer from
 * that.
 */
#include "vcs/pr.hpp"

#include <string.h>

#include "core/child_env.hpp"
#include "core/env.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "vcs/git.hpp"

namespace tovrin::vcs {

using namespace std::chrono_literals;

namespace {

// Both lookups ask for this list and parse_pr_text reads the same keys by name. A key dropped here
// raises no error there, except for number: its field just falls back to an empty or default
// value.
const char* const kFields = "number,url,title,state,isDraft,mergeable,headRefName,headRefOid,baseRefName,statusCheckRollup";

// Upper case as the full Unicode mapping gives it, for comparison with ASCII words: besides the
// ASCII letters, only these characters upper-case to ASCII letters. Others stay as they are,
// and a text holding one can then equal no ASCII word anyway.
std::string upper(std::string_view s) {
    static const std::pair<std::string_view, std::string_view> special[] = {
        {"\u00df", "SS"}, {"\u0131", "I"},  {"\u017f", "S"},  {"\ufb00", "FF"}, {"\ufb01", "FI"},
        {"\ufb02", "FL"}, {"\ufb03", "FFI"}, {"\ufb04", "FFL"}, {"\ufb05", "ST"}, {"\ufb06", "ST"},
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        bool done = false;
        // Only a byte outside ASCII can start a table entry. A character without an entry is
        // copied byte by byte and so comes through whole. The output is built separately because a
        // replacement can differ in length from its source.
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            for (const auto& [from, to] : special)
                if (s.substr(i, from.size()) == from) {
                    out += to;
                    i += from.size();
                    done = true;
                    break;
                }
        if (done) continue;
        char c = s[i++];
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// A missing key, a null and a value of another type all read as "", so callers need only one test
// for absence.
std::string text_member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives "exit status: 1" or "signal: 9 (SIGKILL)". sigabbrev_np returns the name without its
// "SIG", and null for a number it does not know.
std::string exit_words(const proc::ExitStatus& s) {
    if (s.exited) return "exit status: " + std::to_string(s.code);
    const char* abbrev = ::sigabbrev_np(s.signal);
    std::string name = abbrev ? std::string("SIG") + abbrev : std::string("unknown");
    return "signal: " + std::to_string(s.signal) + " (" + name + ")";
}

// Not installed becomes the install message, a failure its text.
Result<std::string> ok_or_error(GhOutcome o) {
    if (o.kind == GhOutcome::Kind::Ok) return std::move(o.text);
    if (o.kind == GhOutcome::Kind::NotInstalled) return fail(gh_install_message());
    return fail(std::move(o.text));
}

// A pull request that does not exist is an error here, unlike in pr_for_branch, which answers with
// an empty optional.
Result<PullRequest> view(const fs::path& folder, const std::string& which) {
    TRY(std::string out, ok_or_error(gh(folder, {"pr", "view", which, "--json", kFields})));
    return parse_pr_text(out);
}

}  // namespace

std::string gh_install_message() {
    static const std::string message =
        std::string("The GitHub CLI (gh) is not installed. Install it from ").append(TOVRIN_GH_SITE).append(
            ", then run gh auth login.");
    return message;
}

GhOutcome gh(const fs::path& folder, const std::vector<std::string>& args) {
    std::string program;
    if (auto bin = env_get("TOVRIN_GH_BIN")) {
        // Taken as given, without a search. NotInstalled comes only from the search below, so a
        // program named here that cannot be started is reported as Failed.
        program = *bin;
    } else {
        auto found = find_in(child_path_dirs(), "gh");
        if (!found) return {GhOutcome::Kind::NotInstalled, ""};
        program = found->string();
    }
    proc::Command cmd = child_command(program, args);
    // gh works out which repository is meant from its working directory, so the folder is passed
    // this way and not as an argument.
    cmd.cwd = folder;
    // Nobody can answer a prompt in this child, and colour codes, pager output or update notices
    // would get mixed into text that is parsed or shown.
    cmd.env.set("GH_PROMPT_DISABLED", "1");
    cmd.env.set("GH_NO_UPDATE_NOTIFIER", "1");
    cmd.env.set("NO_COLOR", "1");
    cmd.env.set("GH_PAGER", "cat");
    std::string label(trim("gh " + (args.empty() ? std::string() : args.front())));
    auto ran = output_within(cmd, limit("TOVRIN_GH_TIMEOUT_MS", 30s), label);
    if (!ran) return {GhOutcome::Kind::Failed, ran.error()};
    if (ran->status.exited && ran->status.code == 0) return {GhOutcome::Kind::Ok, utf8_lossy(ran->out)};
    std::string err(trim(utf8_lossy(ran->err)));
    // A gh that fails without a word on standard error still gets a message, built from how it
    // ended.
    if (err.empty()) err = "gh failed (" + exit_words(ran->status) + ")";
    return {GhOutcome::Kind::Failed, err};
}

// The rollup mixes two shapes: check runs with name, detailsUrl, status and conclusion, and commit
// statuses with context, targetUrl and state. An entry with neither name nor context is dropped
// and appears in no count.
std::optional<PrCheck> parse_check(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    PrCheck c;
    c.name = text_member(entry, "name");
    if (c.name.empty()) c.name = text_member(entry, "context");
    if (c.name.empty()) return std::nullopt;
    std::string url = text_member(entry, "detailsUrl");
    if (url.empty()) url = text_member(entry, "targetUrl");
    if (!url.empty()) c.url = url;

    bool commit_status = entry.contains("state") && !entry.contains("status");
    if (commit_status) {
        std::string st = upper(text_member(entry, "state"));
        // Any state not named here, an empty one included, is treated as still pending.
        c.state = st == "SUCCESS" ? "passed" : (st == "FAILURE" || st == "ERROR") ? "failed" : "pending";
    } else if (upper(text_member(entry, "status")) != "COMPLETED") {
        c.state = "pending";
    } else {
        // A completed run with no conclusion stays pending, while an unlisted conclusion such as
        // CANCELLED or TIMED_OUT counts as failed, so an unfamiliar outcome never shows as passed.
        std::string conclusion = upper(text_member(entry, "conclusion"));
        if (conclusion.empty())
            c.state = "pending";
        else if (conclusion == "SUCCESS")
            c.state = "passed";
        else if (conclusion == "NEUTRAL" || conclusion == "SKIPPED")
            c.state = "skipped";
        else
            c.state = "failed";
    }
    return c;
}

Result<PullRequest> parse_pr_text(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return fail("GitHub gave back something this app could not read.");
    const Json& v = *parsed;
    PullRequest pr;
    // The object test comes first, and passing the check below proves that `v` is an object for
    // all the lookups that follow. A negative number, a fraction, a string or 0 is refused.
    const Json* number = v.is_object() && v.contains("number") ? &v["number"] : nullptr;
    if (!number || !number->is_number_unsigned() || number->get<std::uint64_t>() == 0)
        return fail("GitHub gave back a pull request this app could not read.");
    pr.number = number->get<std::uint64_t>();

    if (auto it = v.find("statusCheckRollup"); it != v.end() && it->is_array())
        for (const auto& e : *it)
            if (auto c = parse_check(e)) {
                if (c->state == "passed") ++pr.checks.passed;
                else if (c->state == "failed") ++pr.checks.failed;
                else if (c->state == "pending") ++pr.checks.pending;
                else ++pr.checks.skipped;
                pr.checks.list.push_back(std::move(*c));
            }
    // Counts the entries kept, not the entries received, so passed, failed, pending and skipped
    // add up to it.
    pr.checks.total = pr.checks.list.size();

    std::string state = upper(text_member(v, "state"));
    // Unrecognised or missing values fall to the last choice: "open" here and "unknown" for
    // mergeable, which GitHub also reports while it is still working the answer out.
    pr.state = state == "MERGED" ? "merged" : state == "CLOSED" ? "closed" : "open";
    std::string mergeable = upper(text_member(v, "mergeable"));
    pr.mergeable = mergeable == "MERGEABLE" ? "mergeable" : mergeable == "CONFLICTING" ? "conflicting" : "unknown";
    pr.url = text_member(v, "url");
    pr.title = text_member(v, "title");
    pr.head = text_member(v, "headRefName");
    pr.head_sha = text_member(v, "headRefOid");
    pr.base = text_member(v, "baseRefName");
    if (auto it = v.find("isDraft"); it != v.end() && it->is_boolean()) pr.draft = it->get<bool>();
    return pr;
}

Result<std::optional<PullRequest>> pr_for_branch(const fs::path& folder, const std::string& branch) {
    TRY_VOID(validate_branch(branch));
    GhOutcome o = gh(folder, {"pr", "view", branch, "--json", kFields});
    if (o.kind == GhOutcome::Kind::Failed) {
        // Having no pull request is a normal answer, but gh reports it as a failure, so it is
        // recognised by its wording. Any other failure goes on to ok_or_error and stays an error.
        std::string lower = to_lower_ascii(o.text);
        if (lower.find("no pull request") != std::string::npos && lower.find("found") != std::string::npos)
            return std::optional<PullRequest>();
    }
    TRY(std::string out, ok_or_error(std::move(o)));
    TRY(PullRequest pr, parse_pr_text(out));
    return std::optional<PullRequest>(std::move(pr));
}

Result<PullRequest> pr_create_for(const fs::path& folder, const std::string& branch, const std::string& base,
                                  const std::string& title, const std::string& body, bool draft) {
    TRY_VOID(validate_branch(branch));
    TRY_VOID(validate_branch(base));
    std::string t(trim(title));
    if (t.empty()) return fail("A pull request needs a title.");
    // gh reads the word after --title and --body as their values whatever it looks like, so a
    // title or body that begins with "-" stays a value.
    std::vector<std::string> args = {"pr", "create", "--head", branch, "--base", base, "--title", t, "--body", body};
    if (draft) args.push_back("--draft");
    TRY_VOID(ok_or_error(gh(folder, args)));
    // The pull request exists from here on, so an error from this lookup does not mean that
    // nothing was created.
    TRY(std::optional<PullRequest> found, pr_for_branch(folder, branch));
    if (!found) return fail("The pull request was created but GitHub did not show it yet. Try again in a moment.");
    return std::move(*found);
}

// Bad input, a missing gh and a failed read-back are errors. A merge that gh turns down is a
// normal result with `false` and gh's text.
Result<MergeResult> pr_merge_of(const fs::path& folder, std::uint64_t number, const std::string& method) {
    std::string flag;
    if (method == "merge") flag = "--merge";
    else if (method == "squash") flag = "--squash";
    else if (method == "rebase") flag = "--rebase";
    else return fail("Merge by squash, merge or rebase.");
    if (number == 0) return fail("Name a pull request by its number.");
    const std::string n = std::to_string(number);
    GhOutcome merged = gh(folder, {"pr", "merge", n, flag});
    if (merged.kind == GhOutcome::Kind::NotInstalled) return fail(gh_install_message());
    if (merged.kind == GhOutcome::Kind::Failed) return MergeResult{false, merged.text};
    // A successful exit does not prove the merge happened, since it can be queued. If #12 still
    // reads "open" here, the answer is `false` with the waiting message.
    TRY(PullRequest pr, view(folder, n));
    if (pr.state == "merged") return MergeResult{true, "Merged #" + n + "."};
    return MergeResult{false, "GitHub took the merge of #" + n +
                                  " but it is not merged yet (it may be waiting on a required check)."};
}

}  // namespace tovrin::vcs

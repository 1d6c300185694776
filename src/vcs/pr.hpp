// Pull requests through GitHub's `gh`: the runner (TOVRIN_GH_BIN or gh on the child search
// path, TOVRIN_GH_TIMEOUT_MS), finding a branch's pull request, opening and merging one, and
// reading what `gh pr view --json` prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "model/record.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

// How a gh call ended: its output, gh missing, or gh failed with a message.
struct GhOutcome {
    enum class Kind { Ok, NotInstalled, Failed };
    Kind kind = Kind::Failed;
    std::string text;  // standard output for Ok, the message for Failed
};

GhOutcome gh(const fs::path& folder, const std::vector<std::string>& args);

// "The GitHub CLI (gh) is not installed. Install it from <site>, then run gh auth login."
std::string gh_install_message();

struct PrCheck {
    std::string name;
    std::string state;  // "passed", "failed", "pending" or "skipped"
    std::optional<std::string> url;
};

struct PrChecks {
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::uint64_t pending = 0;
    std::uint64_t skipped = 0;
    std::uint64_t total = 0;
    std::vector<PrCheck> list;
};

struct PullRequest {
    std::uint64_t number = 0;
    std::string url;
    std::string title;
    std::string state;      // "open", "closed" or "merged"
    bool draft = false;
    std::string mergeable;  // "mergeable", "conflicting" or "unknown"
    std::string head;
    std::string head_sha;
    std::string base;
    PrChecks checks;
};

struct MergeResult {
    bool merged = false;
    std::string message;
};

Result<std::optional<PullRequest>> pr_for_branch(const fs::path& folder, const std::string& branch);
Result<PullRequest> pr_create_for(const fs::path& folder, const std::string& branch, const std::string& base,
                                  const std::string& title, const std::string& body, bool draft);
Result<MergeResult> pr_merge_of(const fs::path& folder, std::uint64_t number, const std::string& method);

Result<PullRequest> parse_pr_text(std::string_view text);
// One entry of statusCheckRollup (a check run or a commit status); none when it names no check.
std::optional<PrCheck> parse_check(const Json& entry);

}  // namespace tovrin::vcs

namespace tovrin::model {
template <>
struct Fields<vcs::PrCheck> {
    using C = vcs::PrCheck;
    static constexpr std::string_view name = "PrCheck";
    static constexpr auto list =
        std::tuple{required("name", &C::name), required("state", &C::state), optional("url", &C::url)};
};
template <>
struct Fields<vcs::PrChecks> {
    using C = vcs::PrChecks;
    static constexpr std::string_view name = "PrChecks";
    static constexpr auto list =
        std::tuple{required("passed", &C::passed),   required("failed", &C::failed), required("pending", &C::pending),
                   required("skipped", &C::skipped), required("total", &C::total),   required("list", &C::list)};
};
template <>
struct Fields<vcs::PullRequest> {
    using P = vcs::PullRequest;
    static constexpr std::string_view name = "PullRequest";
    static constexpr auto list = std::tuple{
        required("number", &P::number),       required("url", &P::url),   required("title", &P::title),
        required("state", &P::state),         required("draft", &P::draft), required("mergeable", &P::mergeable),
        required("head", &P::head),           required("head_sha", &P::head_sha), required("base", &P::base),
        required("checks", &P::checks)};
};
template <>
struct Fields<vcs::MergeResult> {
    static constexpr std::string_view name = "MergeResult";
    static constexpr auto list =
        std::tuple{required("merged", &vcs::MergeResult::merged), required("message", &vcs::MergeResult::message)};
};
}  // namespace tovrin::model

/*
 * Drives the pull request functions through a fake gh program and then feeds the JSON parsers
 * directly. A FakeGh object points TOVRIN_GH_BIN at the fake and sets variables that choose its
 * answers, so these must be set before the function under test is called. Each run of the fake
 * leaves a numbered record, which calls() reads back; the tests can therefore compare the
 * arguments, folder and environment as well as the result. The parser tests at the end start no
 * program and work through tables of input and expected text.
 */
#include "vcs/pr.hpp"

#include <gtest/gtest.h>

#include "core/child_env.hpp"
#include "core/text.hpp"
#include "repos.hpp"

namespace tovrin::vcs {
namespace {

using tovrin::test::ScopedEnv;

// Compared as one whole argument, so the order of the names matters as much as the names.
const std::string kFields =
    "number,url,title,state,isDraft,mergeable,headRefName,headRefOid,baseRefName,statusCheckRollup";

// One recorded gh call: the folder and variables it saw, and its arguments.
struct Call {
    std::vector<std::string> seen;
    std::vector<std::string> args;
};

// A project folder with the fake gh set through TOVRIN_GH_BIN.
class FakeGh {
public:
    FakeGh() : bin_("TOVRIN_GH_BIN", test::fake("gh").string()), dir_("FAKE_GH_DIR", (box_ / "calls").string()) {
        fs::create_directories(box_ / "calls");
        fs::create_directories(root());
    }
    fs::path root() const { return box_ / "project"; }
    // The variable stays set for as long as this FakeGh lives, because env_ holds the object that
    // set it.
    void set(const std::string& name, const std::string& value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // The subcommand is given in capitals, since it becomes part of a variable name: "VIEW" with
    // "open.json" sets FAKE_GH_VIEW_OUT to that file's path under gh-data.
    void answer_with(const std::string& sub, const std::string& file) {
        set("FAKE_GH_" + sub + "_OUT", test::fake("gh-data/" + file).string());
    }
    // For "MERGE" this sets FAKE_GH_MERGE_ERR to the text for standard error and
    // FAKE_GH_MERGE_CODE to the exit code.
    void fail_with(const std::string& sub, const std::string& err, int code = 1) {
        set("FAKE_GH_" + sub + "_ERR", err);
        set("FAKE_GH_" + sub + "_CODE", std::to_string(code));
    }
    // Reads call-0, call-1 and so on, and stops at the first number that is missing. The result is
    // in call order, and it is empty if gh was never run, which a test uses to show that a refusal
    // came first.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        for (int i = 0; fs::exists(box_ / "calls" / ("call-" + std::to_string(i))); ++i) {
            auto fields = split(tovrin::test::read_file(box_ / "calls" / ("call-" + std::to_string(i))), '\0');
            fields.pop_back();  // after the last NUL
            Call c;
            bool in_args = false;
            for (auto& f : fields) {
                // Only the first "--" divides the record: what comes before it goes to seen, what
                // comes after it to args. A later "--" is kept as an ordinary argument.
                if (!in_args && f == "--") in_args = true;
                else (in_args ? c.args : c.seen).push_back(f);
            }
            out.push_back(std::move(c));
        }
        return out;
    }

private:
    // Declared first because dir_ takes its path from it during construction, and so destroyed
    // last, after the variables that point into it.
    test::Sandbox box_;
    ScopedEnv bin_;
    ScopedEnv dir_;
    // Held through pointers, so a growing vector moves the pointers and leaves the ScopedEnv
    // objects in place.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Folds three outcomes into one string: a failure gives "error: ..." with its text, no pull
// request gives "null", and a pull request gives its JSON.
std::string json_of(const Result<std::optional<PullRequest>>& r) {
    if (!r) return "error: " + r.error();
    return dump_compact(to_json(*r));
}

TEST(PrFor, ReadsTheRecordedPullRequestWithItsChecks) {
    FakeGh gh;
    gh.answer_with("VIEW", "open.json");
    // The counts add up: 1 passed, 2 failed, 2 pending and 1 skipped make the total of 6. The list
    // has check runs and commit statuses side by side, and a check without an address, such as
    // lint, has no url member at all.
    EXPECT_EQ(json_of(pr_for_branch(gh.root(), "feature/login")),
              R"({"number":42,"url":"https://github.com/acme/site/pull/42","title":"Add the login page",)"
              R"("state":"open","draft":true,"mergeable":"conflicting","head":"feature/login",)"
              R"("head_sha":"9f2c1e7d4b3a5f60718293a4b5c6d7e8f9012345","base":"main",)"
              R"("checks":{"passed":1,"failed":2,"pending":2,"skipped":1,"total":6,"list":[)"
              R"({"name":"build","state":"passed","url":"https://github.com/acme/site/actions/runs/101/job/201"},)"
              R"({"name":"test","state":"pending","url":"https://github.com/acme/site/actions/runs/101/job/202"},)"
              R"({"name":"lint","state":"skipped"},)"
              R"({"name":"e2e","state":"failed","url":"https://github.com/acme/site/actions/runs/101/job/204"},)"
              R"({"name":"ci/circleci: deploy","state":"failed","url":"https://circleci.com/gh/acme/site/77"},)"
              R"({"name":"netlify/preview","state":"pending"}]}})");
    auto calls = gh.calls();
    // One run of gh has to bring the pull request and its checks together.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"pr", "view", "feature/login", "--json", kFields}));
    // The folder is the project's, and PATH is the search path built for child processes. The
    // other variables keep gh from prompting, printing update notices, colouring its output or
    // opening a pager, which could hang the call or spoil the text to be parsed.
    EXPECT_EQ(calls[0].seen, (std::vector<std::string>{"cwd=" + gh.root().string(), "PATH=" + child_path(),
                                                       "GH_PROMPT_DISABLED=1", "GH_NO_UPDATE_NOTIFIER=1", "NO_COLOR=1",
                                                       "GH_PAGER=cat"}));
}

TEST(PrFor, NoPullRequestIsNullAndOtherFailuresAreErrors) {
    // The phrase "no pull requests found" is matched in any letter case and means there is none,
    // which is not a failure. The singular "no pull request here" does not match and stays an
    // error. When gh says nothing, the message is made from its exit status instead.
    const std::pair<std::string, std::string> cases[] = {
        {R"(no pull requests found for branch "feature/login")", "null"},
        {"No Pull Requests FOUND", "null"},
        {"no pull request here", "error: no pull request here"},
        {"HTTP 401: Bad credentials", "error: HTTP 401: Bad credentials"},
        {"", "error: gh failed (exit status: 1)"},
    };
    for (const auto& [stderr_text, want] : cases) {
        FakeGh gh;
        gh.fail_with("VIEW", stderr_text);
        if (stderr_text.empty()) gh.set("FAKE_GH_VIEW_ERR", "");
        EXPECT_EQ(json_of(pr_for_branch(gh.root(), "feature/login")), want) << stderr_text;
    }
}

TEST(PrFor, CheckedBeforeGhAndWithoutGh) {
    test::Sandbox box;
    tovrin::test::TempDir empty;
    ScopedEnv path("PATH", empty.str());
    // The search path for child processes also holds fixed folders, so an empty PATH alone does
    // not hide a gh installed there.
    if (find_in(child_path_dirs(), "gh")) GTEST_SKIP() << "gh is installed in a fixed folder";
    EXPECT_EQ(json_of(pr_for_branch(box.path(), "feature/login")), "error: " + gh_install_message());
    EXPECT_EQ(gh_install_message(),
              "The GitHub CLI (gh) is not installed. Install it from https://cli.github.com, then run gh auth login.");
    // With gh missing as well, this shows that the branch name is checked before gh is looked for.
    // The merge method and the number below are checked early in the same way.
    EXPECT_EQ(json_of(pr_for_branch(box.path(), "-bad")), R"(error: not a valid branch name: "-bad")");
    // The method must be in lower case: "Squash" is refused while "squash" is accepted.
    EXPECT_EQ(pr_merge_of(box.path(), 3, "Squash").error(), "Merge by squash, merge or rebase.");
    EXPECT_EQ(pr_merge_of(box.path(), 0, "squash").error(), "Name a pull request by its number.");
    EXPECT_EQ(pr_merge_of(box.path(), 3, "squash").error(), gh_install_message());

    // A path given by this variable is used as it stands, so a wrong one fails when the program is
    // started and does not give the install message.
    ScopedEnv bin("TOVRIN_GH_BIN", (box / "no-such-gh").string());
    EXPECT_EQ(json_of(pr_for_branch(box.path(), "main")), "error: could not run gh pr: No such file or directory (os error 2)");
}

TEST(PrCreate, PassesTheArgumentsAndReadsThePullRequestBack) {
    FakeGh gh;
    gh.answer_with("VIEW", "open.json");
    // The title loses its outer blanks. The empty body is still passed as an argument of its own,
    // because gh insists on a body when it cannot prompt for one.
    auto pr = pr_create_for(gh.root(), "feature/login", "main", "  Add the login page \n", "", true);
    ASSERT_TRUE(pr) << pr.error();
    // The number is taken from the view call that follows the create call; the fake was given no
    // output for create.
    EXPECT_EQ(pr->number, 42u);
    auto calls = gh.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"pr", "create", "--head", "feature/login", "--base", "main",
                                                       "--title", "Add the login page", "--body", "", "--draft"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"pr", "view", "feature/login", "--json", kFields}));
}

TEST(PrCreate, RefusalsAndAPullRequestNotShownYet) {
    FakeGh gh;
    EXPECT_EQ(pr_create_for(gh.root(), "feature/login", "main", " \t ", "b", false).error(),
              "A pull request needs a title.");
    // The base branch is checked like the head: gh could take "--help" for an option.
    EXPECT_EQ(pr_create_for(gh.root(), "feature/login", "--help", "t", "b", false).error(),
              R"(not a valid branch name: "--help")");
    // Both refusals came before gh was started, so nothing was created.
    EXPECT_TRUE(gh.calls().empty());

    // Create succeeds and only the reading back finds nothing. The error has to say that the pull
    // request exists, or the user might create it a second time.
    gh.fail_with("VIEW", "no pull requests found for branch \"feature/login\"");
    // The rule against leading dashes is for branch names; a title of "-t" is passed on as the
    // value of --title. Without draft there is no --draft argument.
    auto r = pr_create_for(gh.root(), "feature/login", "main", "-t", "Body\nwith lines", false);
    EXPECT_EQ(r.error(), "The pull request was created but GitHub did not show it yet. Try again in a moment.");
    EXPECT_EQ(gh.calls()[0].args, (std::vector<std::string>{"pr", "create", "--head", "feature/login", "--base",
                                                            "main", "--title", "-t", "--body", "Body\nwith lines"}));
}

TEST(PrMerge, AnswersForEachOutcome) {
    {
        FakeGh gh;
        gh.fail_with("MERGE", "Pull request #42 is not mergeable: the merge commit cannot be cleanly created.");
        // A merge that gh refuses is still a successful result: merged is false and gh's own words
        // become the message. There is no view call afterwards, as the count of 1 shows.
        auto r = pr_merge_of(gh.root(), 42, "squash");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(dump_compact(to_json(*r)),
                  R"({"merged":false,"message":"Pull request #42 is not mergeable: the merge commit cannot be cleanly created."})");
        EXPECT_EQ(gh.calls().size(), 1u);
        EXPECT_EQ(gh.calls()[0].args, (std::vector<std::string>{"pr", "merge", "42", "--squash"}));
    }
    {
        FakeGh gh;
        gh.answer_with("VIEW", "merged.json");
        // After gh accepts the merge, the pull request is read back by its number, and the state
        // found there decides the answer.
        auto r = pr_merge_of(gh.root(), 42, "rebase");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(dump_compact(to_json(*r)), R"({"merged":true,"message":"Merged #42."})");
        auto calls = gh.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].args, (std::vector<std::string>{"pr", "view", "42", "--json", kFields}));
    }
    {
        FakeGh gh;
        gh.answer_with("VIEW", "still-open.json");
        // Here gh reports success while the pull request is still open, so the exit code alone
        // must not be taken as merged.
        auto r = pr_merge_of(gh.root(), 42, "merge");
        ASSERT_TRUE(r) << r.error();
        EXPECT_FALSE(r->merged);
        EXPECT_EQ(r->message,
                  "GitHub took the merge of #42 but it is not merged yet (it may be waiting on a required check).");
    }
    {
        FakeGh gh;
        gh.set("FAKE_GH_MERGE_SLEEP", "30");
        // 300 milliseconds against a sleep of 30 seconds: the limit strikes first and is reported
        // as 0.3 seconds. It comes back as a result with merged false, like a refusal.
        gh.set("TOVRIN_GH_TIMEOUT_MS", "300");
        auto r = pr_merge_of(gh.root(), 7, "merge");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(dump_compact(to_json(*r)),
                  R"({"merged":false,"message":"gh pr took longer than 0.3 seconds and was stopped."})");
    }
}

TEST(ParsePr, NumbersAndDefaults) {
    const char* unreadable = "GitHub gave back a pull request this app could not read.";
    // The number decides whether the text is readable at all: it must be a whole number from 1 to
    // 18446744073709551615, the largest unsigned 64-bit value, and one more is refused. The other
    // fields fall back when missing or of the wrong kind: an isDraft of "yes" counts as false, an
    // unknown state as open, a missing mergeable as unknown, and a rollup that is not a list as no
    // checks.
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "GitHub gave back something this app could not read."},
        {"[1]", unreadable},
        {"{}", unreadable},
        {R"({"number":0})", unreadable},
        {R"({"number":-3})", unreadable},
        {R"({"number":1.5})", unreadable},
        {R"({"number":"7"})", unreadable},
        {R"({"number":18446744073709551616})", unreadable},
        {R"({"number":18446744073709551615,"state":"merged"})",
         R"({"number":18446744073709551615,"url":"","title":"","state":"merged","draft":false,"mergeable":"unknown",)"
         R"("head":"","head_sha":"","base":"","checks":{"passed":0,"failed":0,"pending":0,"skipped":0,"total":0,"list":[]}})"},
        {R"({"number":5,"state":"DRAFTY","isDraft":"yes","mergeable":"mergeable","statusCheckRollup":{}})",
         R"({"number":5,"url":"","title":"","state":"open","draft":false,"mergeable":"mergeable",)"
         R"("head":"","head_sha":"","base":"","checks":{"passed":0,"failed":0,"pending":0,"skipped":0,"total":0,"list":[]}})"},
        // The fl ligature upper-cases to "FL".
        {"{\"number\":6,\"state\":\"closed\",\"mergeable\":\"con\xef\xac\x82" "icting\"}",
         R"({"number":6,"url":"","title":"","state":"closed","draft":false,"mergeable":"conflicting",)"
         R"("head":"","head_sha":"","base":"","checks":{"passed":0,"failed":0,"pending":0,"skipped":0,"total":0,"list":[]}})"},
    };
    for (const auto& [text, want] : cases) {
        auto r = parse_pr_text(text);
        // One column serves both outcomes: JSON when the text was read, the error text when it was
        // not.
        EXPECT_EQ(r ? dump_compact(to_json(*r)) : r.error(), want) << text;
    }
}

TEST(ParseCheck, CheckRunsAndCommitStatuses) {
    // A check run counts as pending until its status is COMPLETED and it has a conclusion, so
    // IN_PROGRESS with SUCCESS is still pending. Neutral and skipped give skipped, and cancelled
    // gives failed. A commit status is judged by its state alone, where EXPECTED and null mean
    // pending. An empty or non-string name gives way to context, and an entry with neither is
    // dropped. An empty detailsUrl gives way to targetUrl.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name":"a","status":"IN_PROGRESS","conclusion":"SUCCESS"})", R"({"name":"a","state":"pending"})"},
        {R"({"name":"a","status":"COMPLETED"})", R"({"name":"a","state":"pending"})"},
        {R"({"name":"a","status":"completed","conclusion":"neutral"})", R"({"name":"a","state":"skipped"})"},
        {R"({"name":"a","status":"COMPLETED","conclusion":"SKIPPED"})", R"({"name":"a","state":"skipped"})"},
        {R"({"name":"a","status":"COMPLETED","conclusion":"CANCELLED"})", R"({"name":"a","state":"failed"})"},
        {R"({"name":"a","status":"COMPLETED","conclusion":"success","targetUrl":"u"})",
         R"({"name":"a","state":"passed","url":"u"})"},
        {R"({"context":"c","state":"error","detailsUrl":"","targetUrl":"t"})", R"({"name":"c","state":"failed","url":"t"})"},
        {R"({"context":"c","state":"FAILURE"})", R"({"name":"c","state":"failed"})"},
        {R"({"context":"c","state":"EXPECTED"})", R"({"name":"c","state":"pending"})"},
        {R"({"context":"c","state":null})", R"({"name":"c","state":"pending"})"},
        // Upper-cased in full: the long s becomes S.
        {"{\"context\":\"c\",\"state\":\"\xc5\xbf" "uccess\"}", R"({"name":"c","state":"passed"})"},
        // Both members: a check run.
        {R"({"name":"a","state":"SUCCESS","status":"COMPLETED","conclusion":"FAILURE"})", R"({"name":"a","state":"failed"})"},
        {R"({"name":"","context":"","status":"COMPLETED"})", "none"},
        {R"({"name":7,"context":"ctx","status":"QUEUED"})", R"({"name":"ctx","state":"pending"})"},
    };
    for (const auto& [text, want] : cases) {
        auto c = parse_check(parse_json(text).value());
        EXPECT_EQ(c ? dump_compact(to_json(*c)) : "none", want) << text;
    }
}

}  // namespace
}  // namespace tovrin::vcs

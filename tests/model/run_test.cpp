/*
 * Pins the JSON form of run requests, turn inputs and the records sent out. The input types go
 * through `test::check_cases`, where a row pairs a JSON text with the text expected back, or with
 * an `error: ` message when reading must fail. The output records are built in C++ instead and
 * compared through `dump_compact(to_json(...))`. Both ways compare whole strings, so key order,
 * left-out keys and the wording of errors are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "model/run.hpp"

namespace tovrin {
namespace {

// These are string literals so that they join the literal before them at compile time. The order
// of the names belongs to the expected message, so adding or reordering a variant changes the text
// here too.
#define AGENTS "expected one of `claude`, `codex`, `gemini`"
#define EFFORTS "expected one of `low`, `medium`, `high`, `xhigh`, `max`, `ultracode`"

// Reading is lenient and writing is canonical: unknown keys such as `extra` are dropped, keys come
// out in a fixed order, and a null optional is left out like a missing one. An empty `context`
// still counts as present, so `{}` comes back with its four empty lists but without `flow`.
TEST(RunRequestJson, ReadsAndWritesBack) {
    test::check_cases<model::RunRequest>({
        {R"({"prompt":"hi","cwd":"/p","agent":"codex","extra":1})", R"({"agent":"codex","cwd":"/p","prompt":"hi"})"},
        {R"({"agent":"claude","cwd":"/p","prompt":"hi","model":null,"effort":null,"permission":null,"resume":null,"context":null})",
         R"({"agent":"claude","cwd":"/p","prompt":"hi"})"},
        {R"({"agent":"gemini","cwd":"/p","prompt":"","model":"m","effort":"ultracode","permission":"bypassPermissions","resume":"s1","context":{}})",
         R"({"agent":"gemini","cwd":"/p","prompt":"","model":"m","effort":"ultracode","permission":"bypassPermissions","resume":"s1",)"
         R"("context":{"folders":[],"skills":[],"images":[],"nodes":[]}})"},
        {R"({"agent":"claude","cwd":"/p","prompt":"hi","permission":"acceptEdits","context":{"media":[{"kind":"image"}],"flow":"direct","nodes":["hero"],"images":["/i.png"],"skills":["s"],"folders":["src"]}})",
         R"({"agent":"claude","cwd":"/p","prompt":"hi","permission":"acceptEdits",)"
         R"("context":{"folders":["src"],"skills":["s"],"images":["/i.png"],"nodes":["hero"],"flow":"direct"}})"},
    });
}

// With several keys missing, the first in the type's own order is named: `{}` lacks three and
// reports `agent`, and adding `agent` without `cwd` moves the report on to `cwd`. Variant names
// match by exact case, so `Claude` fails. Null is refused for the required `agent` and for a list
// inside `context`, although that list may be absent.
TEST(RunRequestJson, RefusesBadRequests) {
    test::check_cases<model::RunRequest>({
        {"{}", "error: missing field `agent`"},
        {R"({"cwd":"/p"})", "error: missing field `agent`"},
        {R"({"agent":"claude","prompt":"hi"})", "error: missing field `cwd`"},
        {R"({"agent":"cursor","cwd":"/p","prompt":"hi"})", "error: unknown variant `cursor`, " AGENTS},
        {R"({"agent":"Claude","cwd":"/p","prompt":"hi"})", "error: unknown variant `Claude`, " AGENTS},
        {R"({"agent":null,"cwd":"/p","prompt":"hi"})", "error: invalid type: null, expected enum AgentKind"},
        {R"({"agent":"claude","cwd":"/p","prompt":"hi","effort":"Max"})", "error: unknown variant `Max`, " EFFORTS},
        {R"({"agent":"claude","cwd":"/p","prompt":"hi","permission":"default"})",
         "error: unknown variant `default`, expected one of `plan`, `acceptEdits`, `bypassPermissions`"},
        {R"({"agent":"claude","cwd":"/p","prompt":"hi","context":{"folders":null}})",
         "error: invalid type: null, expected a sequence"},
        {R"({"agent":"claude","cwd":"/p","prompt":"hi","context":[]})",
         "error: invalid type: sequence, expected struct RunContext"},
        {R"({"agent":"claude","cwd":7,"prompt":"hi"})", "error: invalid type: integer `7`, expected a string"},
    });
}

// Missing and null differ by field. `text` and `media` fall back to empty values when missing but
// refuse null, while `effort`, `model` and `flow` take null as absent. The first media item, `{}`,
// shows that `kind` is written even when empty and its other keys are left out.
TEST(TurnInputJson, EveryKeyMayBeMissing) {
    test::check_cases<model::TurnInput>({
        {"{}", R"({"text":"","media":[]})"},
        {R"({"text":"more","effort":null,"model":null,"flow":null})", R"({"text":"more","media":[]})"},
        {R"({"effort":"low","model":"gpt","flow":"directions","media":[{},{"note":"dropped file a.png","url":"https://x","path":"/a.png","kind":"image"}]})",
         R"({"text":"","media":[{"kind":""},{"kind":"image","path":"/a.png","url":"https://x","note":"dropped file a.png"}],"flow":"directions","model":"gpt","effort":"low"})"},
        {R"({"text":null})", "error: invalid type: null, expected a string"},
        {R"({"media":null})", "error: invalid type: null, expected a sequence"},
        {R"({"media":[{"kind":null}]})", "error: invalid type: null, expected a string"},
        {R"({"effort":"Max"})", "error: unknown variant `Max`, " EFFORTS},
    });
}

// Empty optionals are written in two ways: `harness` disappears from the output, but `head` stays
// as an explicit null. Both are written unset first and then set.
TEST(OutputRecords, WrittenInTableOrder) {
    model::AgentCli cli{model::AgentKind::codex, "/usr/bin/codex", "codex 1.2", {{"gpt-5", "GPT-5"}}, std::nullopt};
    EXPECT_EQ(dump_compact(to_json(cli)),
              R"({"kind":"codex","bin":"/usr/bin/codex","version":"codex 1.2","models":[{"id":"gpt-5","label":"GPT-5"}]})");
    cli.harness = "no harness";
    EXPECT_EQ(dump_compact(to_json(cli)),
              R"({"kind":"codex","bin":"/usr/bin/codex","version":"codex 1.2","models":[{"id":"gpt-5","label":"GPT-5"}],"harness":"no harness"})");

    model::RepoInfo repo{true, "owner/repo", "main", {"main", "dev"}, std::nullopt, 3};
    EXPECT_EQ(dump_compact(to_json(repo)),
              R"({"isRepo":true,"name":"owner/repo","branch":"main","branches":["main","dev"],"head":null,"dirty":3})");
    repo.head = model::Head{"abc1234", "First"};
    // This is 2^64 - 1, the largest 64-bit unsigned count. Going through a signed integer or a
    // double on the way out would change its digits.
    repo.dirty = 18446744073709551615u;
    EXPECT_EQ(dump_compact(to_json(repo)),
              R"({"isRepo":true,"name":"owner/repo","branch":"main","branches":["main","dev"],"head":{"sha":"abc1234","subject":"First"},"dirty":18446744073709551615})");

    EXPECT_EQ(dump_compact(to_json(model::Worktree{"/p/.tovrin/worktrees/feat", "feat"})),
              R"({"path":"/p/.tovrin/worktrees/feat","branch":"feat"})");
    // A bare vector becomes a JSON array in the vector's own order; `src` stays ahead of `docs`,
    // so nothing sorts the entries.
    EXPECT_EQ(dump_compact(to_json(std::vector<model::FolderEntry>{{"src", 999}, {"docs", 0}})),
              R"([{"path":"src","files":999},{"path":"docs","files":0}])");
}

// The last number is 2^64, one more than 64 unsigned bits hold. The parser falls back to a double
// for it, which is why the message speaks of a floating point value with rounded digits rather
// than an integer out of range.
TEST(OutputRecords, UnsignedCountsAreStrict) {
    test::check_cases<model::FolderEntry>({
        {R"({"path":"a","files":-1})", "error: invalid value: integer `-1`, expected u64"},
        {R"({"path":"a","files":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"path":"a","files":18446744073709551616})",
         "error: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    });
}

}  // namespace
}  // namespace tovrin

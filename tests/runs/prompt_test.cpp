/*
 * Checks how the text of a run's prompt is built and where the kit's files are looked for.
 * Sections are cut out of Markdown documents by title, `run_rules` joins four of them, and
 * `compose_prompt` puts the pinned context, the flow line and the effort text after the rules. The
 * small documents pin down the cutting and joining, while the tests on the built-in documents fail
 * if a heading is renamed or a ban is lost. The kit tests build folders on disk and check that
 * plugin and harness files are found independently.
 */
#include "runs/prompt.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::runs {
namespace {

using model::Effort;
using model::RunContext;
using test::TempDir;
using test::write_file;

TEST(Section, CutsTheFirstMatchingLevelTwoSection) {
    // Alpha appears twice and only the first may be used. Its heading has trailing blanks, and its
    // body holds two lines that look like headings but do not end the section.
    const std::string doc =
        "# Doc\n\n## Alpha  \nfirst body\n### Inner\nstill alpha\n  ## indented stays\n\n## Beta\nbeta body\n"
        "## Alpha\nsecond alpha\n## Last";
    struct Case {
        std::string title;
        std::string want;
    };
    // A section ends only at a line that starts with "## " in the first column, so "### Inner" and
    // the indented line stay in Alpha. Blank lines at the end of the body are dropped.
    std::vector<Case> cases = {
        {"Alpha", "first body\n### Inner\nstill alpha\n  ## indented stays"},  // trailing blanks on the heading
        {"Beta", "beta body"},
        {"Inner", ""},  // a "### " heading is no section
        {"Last", ""},   // a heading on the last line has an empty body
        {"Missing", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(section(doc, c.title), c.want) << c.title;
    EXPECT_EQ(section("## End\nruns to the end\n", "End"), "runs to the end");
}

TEST(RunRules, TakesTheFourSectionsInOrderAndDropsEmptyOnes) {
    // Annotations stands before the rules here, but the result below starts with "1. rule": the
    // order comes from `run_rules`, not from the document.
    const std::string canvas =
        "# The canvas is a folder\n\n## Annotations\nnotes here\n\n## Rules for agents writing nodes\n1. rule\n\n"
        "## The design harness on every run\nThese house bans block ready:\n## Other\nx";
    std::string rules = run_rules(canvas, harness_rules_document());
    EXPECT_TRUE(starts_with(rules, "1. rule\n\nnotes here\n\nThese house bans block ready:\n\nEach of these"));
    EXPECT_EQ(run_rules("no sections", "none either"), "");
    // Sections that are missing leave no blank lines behind.
    EXPECT_EQ(run_rules("## Annotations\nonly\n", ""), "only");
}

TEST(RunRules, TheProgramsRulesEndTheHarnessParagraphWithTheBans) {
    const std::string& rules = run_rules_text();
    EXPECT_TRUE(starts_with(rules, "1. One self-contained `index.html` per node"));
    EXPECT_NE(rules.find("`annotations.svg` is plain SVG"), std::string::npos);
    // The canvas paragraph ends in a colon, so the harness bans must come straight after it to
    // make sense.
    EXPECT_NE(rules.find("These house bans block ready:\n\nEach of these is a house tell."), std::string::npos);
    EXPECT_TRUE(ends_with(rules, "an arrow glyph on every link."));
    // This also rules out deeper headings, since "### " contains "## ".
    EXPECT_EQ(rules.find("## "), std::string::npos);
}

TEST(RunRules, TheHarnessDocumentCarriesTwentySevenBans) {
    // The title has to match the heading exactly; otherwise the section is empty and the count
    // below is 0.
    std::string bans = section(harness_rules_document(), "Never ship (hard rules; a house tell blocks ready)");
    int numbered = 0;
    // Counts lines with a digit from 1 to 9 in the first column and ". " somewhere after it, such
    // as "27. Genre words". Indented continuation lines are not counted.
    for (const auto& line : split(bans, '\n'))
        if (!line.empty() && line[0] >= '1' && line[0] <= '9' && line.find(". ") != std::string::npos) ++numbered;
    EXPECT_EQ(numbered, 27);
    EXPECT_NE(bans.find("27. Genre words"), std::string::npos);
    EXPECT_TRUE(starts_with(harness_rules_document(), "# Tovrin design harness: always-on rules\n"));
}

TEST(ComposePrompt, PartsInOrder) {
    const std::string direct = "The person turned wireframes off: go straight to the full design.";
    const std::string flow = "Follow the flow-directions skill.";
    const std::string ultra =
        "Ultracode is on: work at maximum effort and orchestrate. Split the job into independent parts, run them as "
        "parallel subagents with the Task tool, then read and reconcile what they return before you answer.";
    struct Case {
        std::optional<RunContext> ctx;
        std::optional<Effort> effort;
        std::string want;
    };
    // The fields in order are folders, skills, images, nodes and the flow choice.
    RunContext folders{{"src/app", "docs"}, {}, {}, {}, std::string("direct")};
    // The leading blank matters: " direct" is not "direct", so the usual flow line is expected.
    RunContext nodes{{}, {}, {}, {"n1"}, std::string(" direct")};
    // One empty folder name still counts as a pinned folder, so the heading and an empty list item
    // are written.
    RunContext blank{{""}, {}, {}, {}, std::string("directions")};
    RunContext all{{"f"}, {"s"}, {"/i.png"}, {"n"}, {}};
    // An empty context gives the same prompt as none. Of the efforts tried, only ultracode adds
    // text, and that text comes last.
    std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "R\n\n" + flow},
        {RunContext{}, Effort::high, "R\n\n" + flow},
        {std::nullopt, Effort::ultracode, "R\n\n" + flow + "\n\n" + ultra},
        {folders, Effort::high,
         "R\n\nContext the person pinned for this run:\n- Pinned folders (relative to the project root): src/app, docs"
         "\n\n" +
             direct},
        {nodes, Effort::max,
         "R\n\nContext the person pinned for this run:\n- Canvas nodes linked to the composer (.tovrin/nodes/<id>): n1"
         "\n\n" +
             flow},
        {blank, std::nullopt,
         "R\n\nContext the person pinned for this run:\n- Pinned folders (relative to the project root): \n\n" + flow},
        {all, Effort::ultracode,
         "R\n\nContext the person pinned for this run:\n- Pinned folders (relative to the project root): f\n"
         "- Pinned skills (.tovrin/skills/<id>): s\n- Reference images (absolute paths): /i.png\n"
         "- Canvas nodes linked to the composer (.tovrin/nodes/<id>): n\n\n" +
             flow + "\n\n" + ultra},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(compose_prompt("R", cases[i].ctx, cases[i].effort), cases[i].want) << i;
    // Empty rules must not leave blank lines at the start.
    EXPECT_EQ(compose_prompt("", std::nullopt, std::nullopt), flow);
}

TEST(Kit, WithoutAKitNothingIsFoundAndCodexGetsRelativePaths) {
    EXPECT_FALSE(run_plugin_dir(std::nullopt));
    EXPECT_FALSE(check_files_dir(std::nullopt));
    // A kit path that does not exist gives the same line as having no kit.
    EXPECT_EQ(codex_skills_line(fs::path("/no/such/kit")), codex_skills_line(std::nullopt));
    EXPECT_EQ(codex_skills_line(std::nullopt),
              "Codex: the tovrin plugin is not loaded in this run, so read its skills as files. On a design turn read "
              "harness/skills/design/SKILL.md and harness/skills/taste/SKILL.md first, then the node skill for the "
              "kind (harness/skills/node-page/SKILL.md for a page or a frame). The other skills are folders beside "
              "them.");
}

TEST(Kit, PluginAndHarnessFilesAreFoundSeparately) {
    TempDir t;
    // No run plugin (its skills are a file), but harness files.
    write_file(t / "run-plugin" / "tovrin" / ".claude-plugin" / "plugin.json", "{}");
    // The plugin needs `skills` to be a folder, so this file makes the lookup fail although
    // plugin.json is there.
    write_file(t / "run-plugin" / "tovrin" / "skills", "a file");
    write_file(t / "harness" / "bin" / "tells-page.js", "");
    const std::optional<fs::path> kit = t.path();
    EXPECT_FALSE(run_plugin_dir(kit));
    EXPECT_EQ(check_files_dir(kit), t / "harness");
    // With harness files present, the line names the skills by their full path inside the kit.
    EXPECT_NE(codex_skills_line(kit).find((t / "harness" / "skills" / "taste" / "SKILL.md").string()), std::string::npos);

    // The file has to go before a folder of the same name can be created.
    fs::remove(t / "run-plugin" / "tovrin" / "skills");
    fs::create_directories(t / "run-plugin" / "tovrin" / "skills");
    EXPECT_EQ(run_plugin_dir(kit), t / "run-plugin" / "tovrin");
    // The harness folder itself remains; without this one file it no longer counts as found.
    fs::remove(t / "harness" / "bin" / "tells-page.js");
    EXPECT_FALSE(check_files_dir(kit));
}

}  // namespace
}  // namespace tovrin::runs

/*
 * Builds the system text of a run and finds the folders that go with it. section cuts single
 * sections out of a Markdown document, run_rules joins four of them, and compose_prompt puts those
 * rules ahead of the pinned context, the flow line and the effort paragraph. A piece with nothing
 * to say is an empty string, which join_nonempty drops. The folder lookups test the disk at each
 * call and answer nullopt when something they need is absent.
 */
#include "runs/prompt.hpp"

#include <vector>

#include "canvas/folder_doc.hpp"
#include "core/text.hpp"

namespace tovrin::runs {

namespace {

// The error_code overload keeps an unreadable path from throwing: it counts as not a file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string join_nonempty(const std::vector<std::string>& parts, std::string_view sep) {
    std::vector<std::string> kept;
    for (const auto& p : parts)
        if (!p.empty()) kept.push_back(p);
    return join(kept, sep);
}

// The design harness rules document.
constexpr std::string_view kHarnessRulesDocument =
#include "runs/harness_rules.inc"
    ;

}  // namespace

std::string_view harness_rules_document() { return kHarnessRulesDocument; }

// The first line that equals the heading once trimmed opens the section, and the next line
// starting with "## " closes it, so "### " subsections stay in the body.
std::string section(std::string_view doc, std::string_view title) {
    const std::string heading = "## " + std::string(title);
    auto lines = split(doc, '\n');
    std::size_t i = 0;
    while (i < lines.size() && trim(lines[i]) != heading) ++i;
    // A title that no longer matches the document gives an empty string, and run_rules then leaves
    // that section out without an error.
    if (i == lines.size()) return "";
    std::vector<std::string> body;
    for (++i; i < lines.size() && !starts_with(lines[i], "## "); ++i) body.push_back(lines[i]);
    return std::string(trim(join(body, "\n")));
}

std::string run_rules(std::string_view canvas_doc, std::string_view harness_doc) {
    return join_nonempty({section(canvas_doc, "Rules for agents writing nodes"),
                          section(canvas_doc, "Annotations"),
                          section(canvas_doc, "The design harness on every run"),
                          section(harness_doc, "Never ship (hard rules; a house tell blocks ready)")},
                         "\n\n");
}

// Filled on the first call, with the language's guard for concurrent callers.
const std::string& run_rules_text() {
    static const std::string rules = run_rules(canvas::folder_doc(), harness_rules_document());
    return rules;
}

std::string compose_prompt(std::string_view rules, const std::optional<model::RunContext>& context,
                           std::optional<model::Effort> effort) {
    std::string pinned;
    if (context) {
        // The order here is the order of the lines in the prompt. Folders "a" and "b" give "-
        // Pinned folders (relative to the project root): a, b".
        const std::pair<const std::vector<std::string>*, const char*> lists[] = {
            {&context->folders, "Pinned folders (relative to the project root)"},
            {&context->skills, "Pinned skills (.tovrin/skills/<id>)"},
            {&context->images, "Reference images (absolute paths)"},
            {&context->nodes, "Canvas nodes linked to the composer (.tovrin/nodes/<id>)"},
        };
        std::vector<std::string> lines;
        for (const auto& [items, label] : lists)
            if (!items->empty()) lines.push_back("- " + std::string(label) + ": " + join(*items, ", "));
        if (!lines.empty()) pinned = "Context the person pinned for this run:\n" + join(lines, "\n");
    }
    // Without a context, without a flow, or with another flow value, the run gets the
    // flow-directions line.
    const bool direct = context && context->flow && *context->flow == "direct";
    std::string flow = direct ? "The person turned wireframes off: go straight to the full design."
                              : "Follow the flow-directions skill.";
    std::string ultra;
    // An absent effort compares unequal, so it adds no paragraph.
    if (effort == model::Effort::ultracode)
        ultra =
            "Ultracode is on: work at maximum effort and orchestrate. Split the job into independent "
            "parts, run them as parallel subagents with the Task tool, then read and reconcile what "
            "they return before you answer.";
    return join_nonempty({std::string(rules), pinned, flow, ultra}, "\n\n");
}

bool is_plugin(const fs::path& dir) {
    return is_file(dir / ".claude-plugin" / "plugin.json") && is_dir(dir / "skills");
}

std::optional<fs::path> run_plugin_dir(const std::optional<fs::path>& k) {
    if (!k || !is_dir(*k)) return std::nullopt;
    fs::path dir = *k / "run-plugin" / "tovrin";
    if (!is_plugin(dir)) return std::nullopt;
    return dir;
}

std::optional<fs::path> check_files_dir(const std::optional<fs::path>& k) {
    if (!k || !is_dir(*k)) return std::nullopt;
    fs::path dir = *k / "harness";
    if (!is_file(dir / "bin" / "tells-page.js")) return std::nullopt;
    return dir;
}

std::string codex_skills_line(const std::optional<fs::path>& k) {
    // The fallback gives relative paths such as harness/skills/design/SKILL.md; the files
    // themselves are not looked for.
    fs::path skills = (k && is_dir(*k)) ? *k / "harness" / "skills" : fs::path("harness/skills");
    auto file = [&](const char* name) { return (skills / name / "SKILL.md").string(); };
    return "Codex: the tovrin plugin is not loaded in this run, so read its skills as files. On a design "
           "turn read " +
           file("design") + " and " + file("taste") + " first, then the node skill for the kind (" +
           file("node-page") + " for a page or a frame). The other skills are folders beside them.";
}

}  // namespace tovrin::runs

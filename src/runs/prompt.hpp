// The system text every agent run gets besides the person's prompt: the run rules cut from
// two Markdown documents carried in the program, the context the person pinned, the flow line
// and, at the highest effort, the call to orchestrate subagents. Also the two kit folders
// runs need: the run plugin handed to Claude Code and the harness files the checker reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/run.hpp"

namespace tovrin::runs {

namespace fs = std::filesystem;

// The design harness rules document carried in the program.
std::string_view harness_rules_document();

// The body of the level-two section of `doc` headed `title`; empty when there is none.
std::string section(std::string_view doc, std::string_view title);

// The run rules cut from the two documents.
std::string run_rules(std::string_view canvas_doc, std::string_view harness_doc);

// The run rules of the two documents in the program (the canvas module's agents' document and
// the harness rules), computed once.
const std::string& run_rules_text();

// The system text of a run: rules, pinned context, flow line, ultracode paragraph.
std::string compose_prompt(std::string_view rules, const std::optional<model::RunContext>& context,
                           std::optional<model::Effort> effort);

// "<dir>/.claude-plugin/plugin.json" is a file and "<dir>/skills" a folder.
bool is_plugin(const fs::path& dir);
// <kit>/run-plugin/tovrin when it is a plugin folder.
std::optional<fs::path> run_plugin_dir(const std::optional<fs::path>& kit);
// <kit>/harness when <kit>/harness/bin/tells-page.js is a file.
std::optional<fs::path> check_files_dir(const std::optional<fs::path>& kit);

// The note that tells Codex where the design skill files of the kit lie (relative paths
// without a kit).
std::string codex_skills_line(const std::optional<fs::path>& kit);

}  // namespace tovrin::runs

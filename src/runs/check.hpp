// The design check of the nodes a turn changed: stamping node folders by their newest file,
// choosing the changed nodes, finding the checker program, running it under a time limit with
// a cancel test, and reading its result line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin::runs {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Nanoseconds since the Unix epoch of a node's newest file; 0 when none was found.
using Stamp = unsigned __int128;
using Stamps = std::map<std::string, Stamp>;

// Every node folder under <root>/.tovrin/nodes with its stamp; empty when it cannot be listed.
Stamps node_stamps(const fs::path& root);

// The newest modification time of a file in `dir` and, while `depth` is above 1, in its
// sub-folders; hidden entries and ".tmp" files are passed over, links count by their own time.
Stamp newest(const fs::path& dir, unsigned depth);

// The at most 3 nodes of `now` that are new or newer than in `before`, newest first.
std::vector<std::string> changed_nodes(const Stamps& before, const Stamps& now);

// The checker to run.
struct Tool {
    std::string program;
    std::vector<std::string> args;                            // before the root
    std::vector<std::pair<std::string, std::string>> env;     // added to the checker's environment
};

// CHECK_BIN, else $TOVRIN_HARNESS/core/verify/check, else the orchestrator's checker with the
// harness files of `kit` and the browser `machine_chrome` finds; nothing when none is
// available. Read afresh at every call.
std::optional<Tool> check_tool(const std::optional<fs::path>& kit,
                               const std::function<std::optional<fs::path>()>& machine_chrome);

struct CheckOutcome {
    std::string prompt;  // the fix prompt, clipped; empty when there is nothing to fix
    std::uint32_t fixes = 0;
    std::uint32_t unavailable = 0;
    std::uint32_t checked = 0;
};

inline constexpr std::chrono::milliseconds kCheckLimit = 480s;

// Runs the checker on the nodes `ids` of `root`, polling every 50 ms; `cancel` returning true,
// the limit or a failed exit query stops it with its whole process group. Ids that could be
// read as options (a leading "-") are not passed. Nothing when no usable result came back.
std::optional<CheckOutcome> run_check(const Tool& tool, const std::string& root,
                                      const std::vector<std::string>& ids,
                                      const std::function<bool()>& cancel,
                                      std::chrono::milliseconds limit = kCheckLimit);

// The outcome of a checker's whole standard output: its last line that begins with "{".
std::optional<CheckOutcome> read_result(std::string_view output);

// Keeps the first 4 numbered lines ("12. ...") of a fix prompt and every other line.
std::string clip_prompt(std::string_view text);

}  // namespace tovrin::runs

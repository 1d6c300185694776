// The runner of outside programs for agent connection and the browser install: the program is
// looked up on the child search path, started with standard input empty and both outputs
// captured as text, and killed at a time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::agents {

struct Out {
    std::string stdout_text;
    std::string stderr_text;
    // The exit status; -1 when the program was not found, did not start, was killed at the
    // limit or ended by a signal.
    std::int32_t code = -1;
};

// Runs `program` (found on child_path()) with PATH = child_path(), polling every 20 ms, and
// kills it after `seconds`. A stream that is not valid UTF-8 gives empty text.
Out run_program_for(const std::string& program, const std::vector<std::string>& args, unsigned seconds);
// run_program_for with 90 seconds.
Out run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace tovrin::agents

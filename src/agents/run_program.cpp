/*
 * Runs an outside program to its end and folds every outcome into an Out, where a failure to find
 * or start it is told in stderr_text.
 */
#include "agents/run_program.hpp"

#include "agents/child.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

using namespace std::chrono_literals;

Out run_program_for(const std::string& program, const std::vector<std::string>& args, unsigned seconds) {
    Out o;
    auto found = find_in(child_path_dirs(), program);
    if (!found) {
        o.stderr_text = program + " is not on the PATH";
        return o;
    }
    proc::RunOptions opts;
    opts.limit = std::chrono::seconds(seconds);
    opts.poll = 20ms;
    auto r = proc::run(child_command(found->string(), args), opts);
    auto text = [](std::string& s) { return is_valid_utf8(s) ? std::move(s) : std::string(); };
    // Nothing ran, so the runner's own error takes the place of the program's output.
    if (r.end == proc::RunResult::End::StartFailed) {
        o.stderr_text = r.error;
        return o;
    }
    o.stdout_text = text(r.out);
    o.stderr_text = text(r.err);
    // After a kill at the limit the code stays -1, but the output captured so far is still
    // returned.
    if (r.end == proc::RunResult::End::Exited) o.code = r.code;
    return o;
}

Out run_program(const std::string& program, const std::vector<std::string>& args) {
    return run_program_for(program, args, 90);
}

}  // namespace tovrin::agents

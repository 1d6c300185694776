// `tovrin-studio serve --stdio`: the development host's frames as JSON lines, read from
// standard input and written to standard output. Tests, benchmarks and scripts reach every
// command through it without a window.
#pragma once

#include "app/lib.hpp"

namespace tovrin::app {

// Serves one frame per line from `in_fd`, writing frames as lines to `out_fd`, until the input
// ends; then waits for the answers of the calls still running. A malformed line gets an error
// frame and serving goes on.
void serve_lines(Application& application, int in_fd, int out_fd);

// The whole mode: builds the application, runs the setup step, serves standard input and
// output, and runs the exit hook at the end of input or on SIGINT, SIGTERM or SIGHUP.
// Answers the process's exit status.
int serve_stdio();

}  // namespace tovrin::app

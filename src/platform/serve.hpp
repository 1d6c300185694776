// `tovrin-studio serve`: the application without a window, behind the development host.
#pragma once

#include "platform/devhost.hpp"

namespace tovrin::platform {

// Builds the application, starts the development host, prints the address to open (with its
// token) on standard output, and serves until SIGINT, SIGTERM or SIGHUP; then runs the exit
// hook. Answers the exit status (1 when the port cannot be had).
int run_devhost(DevHostOptions options);

}  // namespace tovrin::platform

// The account of the canvas folder written for agents: a Markdown text that agent runs cut
// sections from ("Rules for agents writing nodes", "Annotations", "The design harness on
// every run") for every run's prompt.
#pragma once

#include <string_view>

namespace tovrin::canvas {

std::string_view folder_doc();

}  // namespace tovrin::canvas

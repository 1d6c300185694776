// Writing `session.json` with the composer guard: as long as the interface keeps sending the
// composer it sent last time, a different composer that an agent put into the file wins.
#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "model/layout.hpp"

namespace tovrin::canvas {

namespace fs = std::filesystem;

Status write_session_at(const fs::path& root, const model::Session& incoming);

}  // namespace tovrin::canvas

// What the window's URL schemes and the development host's HTTP routes answer: the embedded
// interface files, looked up by exact path, and node files through the node file server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/nodes.hpp"

namespace tovrin::platform {

using Served = canvas::NodeResponse;

// The interface file at an absolute path ("/index.html"), or none.
using FileLookup = std::function<std::optional<std::string>(std::string_view path)>;

// Node pages are written by agents and run scripts: whatever frame shows them, they get an
// opaque origin of their own and can reach neither the interface nor its storage.
inline constexpr const char* kNodeSandboxHeader = "Content-Security-Policy";
inline constexpr const char* kNodeSandboxPolicy =
    "sandbox allow-scripts allow-forms allow-modals allow-popups allow-pointer-lock allow-downloads";

// Serves one interface file for a URL path (percent escapes decoded; "/" is "/index.html"):
// 200 with its Content-Type, or 404 "not found".
Served serve_interface_file(const FileLookup& lookup, std::string_view url_path);

// A node file through the node file server, for requests from `interface_origins`, with the
// sandbox policy added to every answer that carries a file.
Served serve_node_file(canvas::NodeRequest request, const std::vector<std::string>& interface_origins);

// "text/plain; charset=utf-8" answer with `status` and `message`.
Served plain(int status, std::string message);

// The largest piece of a streamed body read at once.
inline constexpr std::size_t kStreamChunk = 256 * 1024;

}  // namespace tovrin::platform

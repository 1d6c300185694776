// What the window's URL schemes and the development host's HTTP routes answer: the embedded
// interface files, looked up by exact path, and node files through the node file server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin::platform {

struct Served {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The interface file at an absolute path ("/index.html"), or none.
using FileLookup = std::function<std::optional<std::string>(std::string_view path)>;

// The node file server: the path after the scheme's host (or after "/tovrin"), starting with
// "/", and the request's Origin header when it has one.
using NodeFiles = std::function<Served(std::string_view path, std::optional<std::string_view> origin)>;

// Node pages are written by agents and run scripts: whatever frame shows them, they get an
// opaque origin of their own and can reach neither the interface nor its storage.
inline constexpr const char* kNodeSandboxHeader = "Content-Security-Policy";
inline constexpr const char* kNodeSandboxPolicy =
    "sandbox allow-scripts allow-forms allow-modals allow-popups allow-pointer-lock allow-downloads";

// Serves one interface file for a URL path (percent escapes decoded; "/" is "/index.html"):
// 200 with its Content-Type, or 404 "not found".
Served serve_interface_file(const FileLookup& lookup, std::string_view url_path);

// A node file answer with the sandbox policy added to a successful response.
Served sandboxed(Served node_answer);

// "text/plain; charset=utf-8" answer with `status` and `message`.
Served plain(int status, std::string message);

// A URL path with its percent escapes decoded to bytes; none for a malformed escape.
std::optional<std::string> percent_decoded(std::string_view path);

}  // namespace tovrin::platform

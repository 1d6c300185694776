/*
 * Answers interface files from a lookup and node files from the canvas responder, each as a
 * response of status, headers and body.
 */
#include "platform/served.hpp"

namespace tovrin::platform {

Served plain(int status, std::string message) {
    Served s;
    s.status = status;
    s.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    s.body = std::move(message);
    return s;
}

Served serve_interface_file(const FileLookup& lookup, std::string_view url_path) {
    auto path = canvas::percent_decode(url_path);
    if (!path) return plain(404, "not found");
    // Tested after decoding, so "%2F" gives the index page too.
    if (*path == "/" || path->empty()) *path = "/index.html";
    auto bytes = lookup(*path);
    if (!bytes) return plain(404, "not found");
    Served s;
    s.headers = {{"Content-Type", canvas::mime_for(*path)}, {"Cache-Control", "no-cache"}};
    s.body = std::move(*bytes);
    return s;
}

Served serve_node_file(canvas::NodeRequest request, const std::vector<std::string>& interface_origins) {
    Served s = canvas::respond(request, interface_origins);
    // 200 carries a whole file and 206 a range of one; other answers go out without the policy.
    if (s.status == 200 || s.status == 206) s.headers.emplace_back(kNodeSandboxHeader, kNodeSandboxPolicy);
    return s;
}

}  // namespace tovrin::platform

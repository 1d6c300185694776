#include "platform/served.hpp"

#include "core/text.hpp"

namespace tovrin::platform {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Content types of the files a web build holds, by extension.
std::string content_type(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    std::string ext = to_lower_ascii(name.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"}, {"json", "application/json"},
        {"map", "application/json"}, {"md", "text/plain; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"}, {"svg", "image/svg+xml"},
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"}, {"webp", "image/webp"}, {"avif", "image/avif"},
        {"ico", "image/x-icon"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
        {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"mp4", "video/mp4"},
        {"webm", "video/webm"}, {"wasm", "application/wasm"},
    };
    for (const auto& [e, t] : kTypes)
        if (ext == e) return t;
    return "application/octet-stream";
}

}  // namespace

std::optional<std::string> percent_decoded(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out.push_back(path[i]);
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        int hi = hex(path[i + 1]), lo = hex(path[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

Served plain(int status, std::string message) {
    return Served{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(message)};
}

Served serve_interface_file(const FileLookup& lookup, std::string_view url_path) {
    auto path = percent_decoded(url_path);
    if (!path) return plain(404, "not found");
    if (*path == "/" || path->empty()) *path = "/index.html";
    auto bytes = lookup(*path);
    if (!bytes) return plain(404, "not found");
    return Served{200, {{"Content-Type", content_type(*path)}, {"Cache-Control", "no-cache"}}, std::move(*bytes)};
}

Served sandboxed(Served node_answer) {
    if (node_answer.status == 200) node_answer.headers.emplace_back(kNodeSandboxHeader, kNodeSandboxPolicy);
    return node_answer;
}

}  // namespace tovrin::platform

/*
 * Turns one request address into an HTTP-like response carrying a file from a node's folder. The
 * path is split into project, node and file while still escaped, then each part is decoded and
 * checked, and only then is a file system path built and opened. From the open descriptor come the
 * size and file type; the path's extension gives the content type, and the range header picks the
 * bytes. Small bodies are read at once, while large ones leave as a slice that owns the
 * descriptor. No state is kept between requests, and failures come back as plain text responses
 * with an error status.
 */
#include "canvas/nodes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "canvas/canvas.hpp"
#include "core/base64.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace tovrin::canvas {

namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";

// Builds a fresh response rather than changing one in progress, so a failure late in respond()
// drops the headers already gathered for the file. The message becomes the body and is seen by the
// client.
NodeResponse error_response(int status, std::string message) {
    NodeResponse r;
    r.status = status;
    r.headers = {{"Content-Type", kTextPlain}};
    r.body = std::move(message);
    return r;
}

// Gives 0 to 15, or -1 for a byte that is not a hex digit. percent_decode tests for the negative
// value before it combines two digits, so -1 must stay outside the valid range.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True for the second and later bytes of a multi-byte UTF-8 character, which have the bit form
// 10xxxxxx: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives 0xC0.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The path of the address: after "scheme://host" when there is one, before any "?" or "#",
// "/" when empty.
std::string_view address_path(std::string_view a) {
    if (auto s = a.find("://"); s != std::string_view::npos && a.find('/') > s) {
        a.remove_prefix(s + 3);
        auto slash = a.find('/');
        a = slash == std::string_view::npos ? std::string_view("/") : a.substr(slash);
    }
    // npos is the largest value of its type, so min picks whichever mark comes first, and the
    // whole text when neither is there.
    a = a.substr(0, std::min(a.find('?'), a.find('#')));
    return a.empty() ? std::string_view("/") : a;
}

// Both ends are included, so the length is last - first + 1 and an empty range cannot be
// expressed. That is why respond() takes the length of a whole file from its size and not from
// this struct.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// Accepts decimal digits only, with blanks around them allowed. from_chars takes no sign for an
// unsigned type and reports overflow through ec, and the pointer check refuses trailing text, so
// "-5", "12x" and a number beyond 64 bits all give nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// One "bytes=" range. Anything else (other units, several ranges, bad syntax) is ignored
// and the whole file is sent.
enum class RangeKind { None, Satisfiable, Unsatisfiable };
// Writes `out` only when it returns Satisfiable; with the other two results the caller's value
// stays as it was. None means "act as if there were no header", while Unsatisfiable means the
// syntax was good but no byte of the file matches.
RangeKind parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
    header = trim(header);
    if (!starts_with(header, "bytes=")) return RangeKind::None;
    header.remove_prefix(6);
    if (header.find(',') != std::string_view::npos) return RangeKind::None;
    auto dash = header.find('-');
    if (dash == std::string_view::npos) return RangeKind::None;
    std::string_view a = trim(header.substr(0, dash)), b = trim(header.substr(dash + 1));
    // With no first number this is a suffix range, the last n bytes. For a size of 1000,
    // "bytes=-300" gives 700 to 999. The min keeps the subtraction from wrapping when n exceeds
    // the size, so "bytes=-5000" gives 0 to 999. A lone "-" has no number on either side and is
    // ignored.
    if (a.empty()) {
        auto n = parse_u64(b);
        if (!n) return RangeKind::None;
        if (*n == 0 || size == 0) return RangeKind::Unsatisfiable;
        out = {size - std::min(*n, size), size - 1};
        return RangeKind::Satisfiable;
    }
    auto first = parse_u64(a);
    if (!first) return RangeKind::None;
    // An open end such as "bytes=700-" runs to the final byte. The zero case avoids wrapping size
    // - 1; an empty file is then turned down by the size check below, as any first position is
    // past its end.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
        auto l = parse_u64(b);
        if (!l || *l < *first) return RangeKind::None;
        // An end beyond the file is clipped, not refused: for a size of 1000, "bytes=900-4000"
        // becomes 900 to 999. Since `first` is at most the requested end and is checked against
        // the size next, `last` cannot fall below `first` in a range that is returned.
        last = std::min(*l, last);
    }
    if (*first >= size) return RangeKind::Unsatisfiable;
    out = {*first, last};
    return RangeKind::Satisfiable;
}

// Reads up to n bytes at an absolute offset, looping because pread may return fewer than asked.
// Reaching the end of the file early is not an error: `out` is cut to what was read and the result
// is still true. On false, `out` holds unusable padding and errno tells the cause, so a caller
// that wants the reason must use errno at once.
bool read_exact(int fd, std::uint64_t offset, std::size_t n, std::string& out) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        // pread leaves the descriptor's own position alone, so reads of one slice do not depend on
        // the order in which they are made.
        ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return true;
}

}  // namespace

// The slice owns the descriptor it was built with. Copying is deleted in the header, so the
// descriptor is closed once, when the last shared_ptr to the slice goes away.
FileSlice::~FileSlice() { ::close(fd_); }

Result<std::string> FileSlice::read(std::uint64_t at, std::size_t max) const {
    // Must come before the subtraction below, which would wrap for a position past the end. With a
    // length of 10, a read of 64 bytes at 8 asks for min(64, 10 - 8) = 2 bytes, so a reader never
    // gets file bytes beyond the slice.
    if (at >= length_) return std::string();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max, length_ - at));
    std::string out;
    if (!read_exact(fd_, offset_ + at, n, out)) return fail(errno_text(errno));
    return out;
}

// Decodes left to right in a single pass, so an escape that yields "%" is not decoded again:
// "%2541" becomes "%41". A "+" is kept as it is and does not become a space.
Result<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size()) return fail("truncated percent escape");
        // An escape followed directly by a raw continuation byte is refused. This catches a "%"
        // whose two places end in the middle of a multi-byte character, and also a character
        // written half escaped and half raw, such as "%C3" followed by the raw byte 0xA9.
        if (i + 3 < s.size() && continuation(static_cast<unsigned char>(s[i + 3])))
            return fail("truncated percent escape");
        int hi = hex_value(static_cast<unsigned char>(s[i + 1]));
        int lo = hex_value(static_cast<unsigned char>(s[i + 2]));
        if (hi < 0 || lo < 0) return fail("bad percent escape");
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked on the result, because escapes can build any byte: "%FF" has good syntax but is no
    // UTF-8. A "%00" does pass here, which leaves the zero byte for the later path check to
    // refuse.
    if (!is_valid_utf8(out)) return fail("path is not UTF-8");
    return out;
}

// Works byte by byte, so a two-byte character becomes two escapes: "é" gives "%C3%A9". A slash is
// escaped as well, so a path of several segments must be encoded one segment at a time.
std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The loop variable is unsigned on purpose: with a signed char, a byte above 0x7F would be
    // negative and c >> 4 would index outside the digit table.
    for (unsigned char c : s) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string mime_for(std::string_view path) {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"md", "text/plain; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"gltf", "model/gltf+json"},
        {"glb", "model/gltf-binary"},
    };
    // The folder part goes first, so that a dot in a folder name is not taken for an extension:
    // "v1.2/readme" has none.
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto dot = name.rfind('.');
    // A name whose only dot is its first character, such as ".env", counts as having no extension,
    // while ".snapshot.png" is still a PNG because the last dot decides. Case does not matter, and
    // an extension missing from the table gets the generic binary type.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    std::string ext = to_lower_ascii(name.substr(dot + 1));
    for (const auto& [e, type] : table)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

// Checks run from cheap to costly: the shape of the address, then decoding, then the project and
// node, and last the file system. A bad address gives 400; a file that cannot be opened, is not a
// regular file or cannot be read gives the same bare 404. From the open call on, each return must
// either close the descriptor or hand it to a FileSlice.
NodeResponse respond(const NodeRequest& request, const std::vector<std::string>& interface_origins) {
    std::string_view rest = address_path(request.address);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

    // The split comes before decoding, so an escaped slash ("%2F") cannot move the borders between
    // the parts. Only the first two slashes divide: "P/N/assets/logo.png" gives project "P", node
    // "N" and file "assets/logo.png", while "P/N/" has an empty file and is refused.
    auto s1 = rest.find('/');
    std::string_view project = rest.substr(0, s1);
    if (project.empty()) return error_response(400, "missing project");
    std::string_view node, file;
    if (s1 != std::string_view::npos) {
        std::string_view after = rest.substr(s1 + 1);
        auto s2 = after.find('/');
        node = after.substr(0, s2);
        if (s2 != std::string_view::npos) file = after.substr(s2 + 1);
    }
    if (node.empty()) return error_response(400, "missing node");
    if (file.empty()) return error_response(400, "missing file");

    auto project_seg = percent_decode(project);
    if (!project_seg) return error_response(400, project_seg.error());
    auto node_id = percent_decode(node);
    if (!node_id) return error_response(400, node_id.error());
    auto file_rel = percent_decode(file);
    if (!file_rel) return error_response(400, file_rel.error());

    // The project segment is the project's root path in base64url, whose alphabet has no slash, so
    // a whole path fits in a single segment.
    auto root_bytes = base64url_decode(*project_seg);
    if (!root_bytes) return error_response(400, "the project segment is not base64url");
    if (!is_valid_utf8(*root_bytes)) return error_response(400, "the project segment is not UTF-8");
    auto root = project_root(*root_bytes);
    if (!root) return error_response(400, root.error());
    // The id is checked before it becomes part of a path. The file part is joined afterwards in
    // its decoded form, so "%2E%2E" is judged as "..".
    if (auto ok = validate_id(*node_id); !ok) return error_response(400, ok.error());
    const fs::path folder = node_path(*root, *node_id);
    auto path = safe_join(folder, *file_rel);
    // A malformed path (a NUL byte, "..", a way out through a link) is refused by safe_join: 400.
    if (!path) return error_response(400, path.error());
    if (!inside_nodes(*root, folder)) return error_response(404, "not found");

    // Opened without blocking, so a named pipe placed in a node folder cannot hang the caller.
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return error_response(404, "not found");
    // Asks the open descriptor and not the path, so the type and size belong to the file that will
    // be read even if the name is replaced meanwhile. The regular file test is needed because
    // opening a directory or a pipe for reading can succeed.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return error_response(404, "not found");
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::string type = mime_for(path->string());

    NodeResponse r;
    // "no-cache" lets a client store the file but makes it ask again before reuse, which matters
    // here because agents rewrite node files in place.
    r.headers = {{"Content-Type", type}, {"Cache-Control", "no-cache"}};
    // The origin must equal a list entry exactly, scheme and port included. Another origin still
    // gets the file, but without the header a browser will not let that page's scripts read it
    // across origins.
    if (request.origin &&
        std::find(interface_origins.begin(), interface_origins.end(), *request.origin) !=
            interface_origins.end()) {
        r.headers.emplace_back("Access-Control-Allow-Origin", *request.origin);
        r.headers.emplace_back("Vary", "Origin");
    }
    const bool media = starts_with(type, "video/") || starts_with(type, "audio/");

    ByteRange span{0, size == 0 ? 0 : size - 1};
    RangeKind kind = request.range ? parse_range(*request.range, size, span) : RangeKind::None;
    if (kind == RangeKind::Unsatisfiable) {
        ::close(fd);
        NodeResponse u = error_response(416, "range not satisfiable");
        u.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return u;
    }
    // Starts from the size, because for an empty file the span is 0 to 0 and would count as one
    // byte.
    std::uint64_t length = size;
    if (kind == RangeKind::Satisfiable) {
        r.status = 206;
        // Both ends count: 700 to 999 is 300 bytes.
        length = span.last - span.first + 1;
        r.headers.emplace_back("Accept-Ranges", "bytes");
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                                    std::to_string(span.last) + "/" +
                                                    std::to_string(size));
    } else {
        span.first = 0;
        // A range is honoured for any type, but on a full answer only media files announce it,
        // which lets a player know that it can seek.
        if (media) r.headers.emplace_back("Accept-Ranges", "bytes");
    }

    // The limit applies to the bytes being sent, not to the file: a 300-byte range of a huge video
    // is read into memory, and a body of exactly 4 MiB still is too.
    if (length > kWholeBodyLimit) {
        // The slice takes over the descriptor here, so it must not be closed in this function; it
        // stays open until the last copy of the response is gone.
        r.stream = std::make_shared<FileSlice>(fd, span.first, length);
        return r;
    }
    bool ok = read_exact(fd, span.first, static_cast<std::size_t>(length), r.body);
    ::close(fd);
    // Replaces the whole response, so no partly filled body or 206 status gets out after a failed
    // read.
    if (!ok) return error_response(404, "not found");
    return r;
}

}  // namespace tovrin::canvas

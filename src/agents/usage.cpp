#include "agents/usage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "agents/child.hpp"
#include "core/env.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Every write goes through the one temporary name "usage.json.tmp", so writes take turns.
std::mutex g_write_mu;

Status write_whole(const fs::path& p, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno_text(errno));
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(errno_text(e));
        }
        off += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
}
}  // namespace

std::optional<fs::path> usage_path() {
    if (auto h = env_nonempty("TOVRIN_HOME")) return fs::path(*h) / "usage.json";
    if (auto home = home_dir()) return fs::path(*home) / ".tovrin" / "usage.json";
    return std::nullopt;
}

std::optional<fs::path> marker_path() {
    auto p = usage_path();
    if (!p) return std::nullopt;
    return p->parent_path() / "providers-active";
}

std::optional<std::string> agent_usage_raw() {
    auto bin = resolve(AgentKind::claude);
    if (!bin) return std::nullopt;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    auto p = probe(*bin, {"-p", "/usage", "--output-format", "stream-json", "--verbose"}, 60s, tmp);
    if (p.code != 0) return std::nullopt;
    return p.out;
}

Status write_usage(const std::string& json) {
    if (auto parsed = parse_json(json); !parsed) return fail("usage is not JSON: " + parsed.error());
    auto path = usage_path();
    if (!path) return fail("no home folder");
    fs::path dir = path->parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(errno_text(ec.value()));
    std::lock_guard lk(g_write_mu);
    fs::path tmp = dir / "usage.json.tmp";
    TRY_VOID(write_whole(tmp, json));
    if (::rename(tmp.c_str(), path->c_str()) != 0) return fail(errno_text(errno));
    return {};
}

Result<OJson> read_usage() {
    fs::path file;
    auto over = env_nonempty("TOVRIN_USAGE_FILE");
    if (over && is_valid_utf8(*over)) {
        file = *over;
    } else if (auto p = usage_path()) {
        file = *p;
    } else {
        return fail("no home folder");
    }
    auto text = read_file(file);
    if (!text || !is_valid_utf8(*text)) return OJson(nullptr);
    auto v = parse_ojson(*text);
    if (!v) return OJson(nullptr);
    return std::move(v).value();
}

}  // namespace tovrin::agents

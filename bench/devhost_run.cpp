// 200,000 stream-JSON lines of a Claude run through the development host's WebSocket:
// `tovrin-studio serve` is sent a `run` with a channel over one connection, and the time runs from
// the command sent until the channel's exit line is read back. Two clients, one round of each in
// turn: libsoup's (as the tests use it; it reads 1 KiB at a time and checks each text message's
// UTF-8) and a lean one on a plain socket reading 64 KiB at a time, as the `cat` reader does. The
// limit, measured in the same run: `cat` of the same lines through a pipe, read line by line.
// Prints the medians, the ratios and how many WebSocket messages carried the frames.
//
//   build/bench/bench_devhost_run [path to tovrin-studio] [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/storage.hpp"
#include "core/stream.hpp"
#include "platform/ws_client.hpp"
#include "devhost_start.hpp"
#include "scratch.hpp"
#include "claude_stream.hpp"

namespace fs = std::filesystem;
using namespace tovrin;
using bench::Clock;

namespace {

using bench::kBuffer;
using bench::kLines;

// A WebSocket client on a plain socket: the handshake, masked text frames out, and whole
// messages in (the host neither masks nor compresses what it sends; its connection has no
// extensions unless the client asks), read through a 64 KiB buffer.
class LeanSocket {
public:
    static std::optional<LeanSocket> connect(int port, const std::string& token) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        LeanSocket s(fd);
        std::string host = "127.0.0.1:" + std::to_string(port);
        std::string req = "GET /ws?token=" + token + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n";
        if (!s.write_all(req)) return std::nullopt;
        std::size_t end;
        while ((end = s.buf_.find("\r\n\r\n")) == std::string::npos)
            if (!s.fill()) return std::nullopt;
        if (s.buf_.compare(0, 12, "HTTP/1.1 101") != 0) return std::nullopt;
        s.at_ = end + 4;
        return s;
    }
    LeanSocket(LeanSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), buf_(std::move(o.buf_)), at_(o.at_) {}
    ~LeanSocket() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool send_text(const std::string& text) {
        std::string f(1, '\x81');
        std::size_t n = text.size();
        if (n < 126) {
            f += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            f += static_cast<char>(0x80 | 126);
            f += static_cast<char>(n >> 8);
            f += static_cast<char>(n & 0xFF);
        } else {
            f += static_cast<char>(0x80 | 127);
            for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
        }
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(text[i] ^ mask[i % 4]);
        return write_all(f);
    }

    // The next whole text message; none once the connection ends.
    std::optional<std::string> message() {
        std::string whole;
        for (;;) {
            if (!need(2)) return std::nullopt;
            auto b0 = static_cast<unsigned char>(buf_[at_]), b1 = static_cast<unsigned char>(buf_[at_ + 1]);
            std::size_t head = 2, len = b1 & 0x7F;
            if (len == 126) head = 4;
            if (len == 127) head = 10;
            bool masked = b1 & 0x80;
            if (!need(head + (masked ? 4 : 0))) return std::nullopt;
            if (len >= 126) {
                len = 0;
                for (std::size_t i = 2; i < head; ++i) len = (len << 8) | static_cast<unsigned char>(buf_[at_ + i]);
            }
            std::size_t key = at_ + head;
            if (masked) head += 4;
            if (!need(head + len)) return std::nullopt;
            std::string_view payload(buf_.data() + at_ + head, len);
            unsigned op = b0 & 0x0F;
            if (op == 0x8) return std::nullopt;  // closed
            if (op == 0x1 || op == 0x0) {
                std::size_t from = whole.size();
                whole += payload;
                if (masked)
                    for (std::size_t i = 0; i < len; ++i) whole[from + i] ^= buf_[key + i % 4];
            }
            at_ += head + len;
            if ((b0 & 0x80) && (op == 0x1 || op == 0x0)) return whole;
        }
    }

private:
    explicit LeanSocket(int fd) : fd_(fd) {}
    bool write_all(const std::string& s) { return tovrin::write_all(fd_, s) == 0; }
    bool fill() {
        if (at_ > 0 && at_ == buf_.size()) {
            buf_.clear();
            at_ = 0;
        } else if (at_ > kBuffer) {
            buf_.erase(0, at_);
            at_ = 0;
        }
        std::size_t have = buf_.size();
        buf_.resize(have + kBuffer);
        ssize_t n = ::read(fd_, buf_.data() + have, kBuffer);
        buf_.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
        return n > 0;
    }
    bool need(std::size_t n) {
        while (buf_.size() - at_ < n)
            if (!fill()) return false;
        return true;
    }
    int fd_;
    std::string buf_;
    std::size_t at_ = 0;
};

struct Timed {
    double ms;
    std::size_t messages;  // WebSocket messages that carried the run's frames
};

// The frames of the libsoup client (it splits each message into them itself).
struct SoupFrames {
    platform::WsClient& ws;
    std::size_t messages() const { return ws.messages(); }
    void send(const std::string& text) { ws.send(text); }
    std::optional<std::string> receive() { return ws.receive(std::chrono::seconds(60)); }
};

// The frames of the lean client: each message split on its line breaks.
struct LeanFrames {
    LeanSocket& socket;
    std::size_t count = 0;
    std::string message;
    std::size_t at = 0;
    std::size_t messages() const { return count; }
    void send(const std::string& text) { socket.send_text(text); }
    std::optional<std::string> receive() {
        while (at >= message.size()) {
            auto m = socket.message();
            if (!m) return std::nullopt;
            ++count;
            message = std::move(*m);
            at = 0;
        }
        std::size_t end = message.find('\n', at);
        if (end == std::string::npos) end = message.size();
        std::string frame = message.substr(at, end - at);
        at = end + 1;
        return frame;
    }
};

// Sends one run and reads frames until its channel's exit line.
template <typename Frames>
Timed time_run(Frames& ws, const fs::path& project, int id) {
    const std::string channel = std::to_string(1000 + id);
    const std::string exit_line = R"({"channel":)" + channel + R"(,"line":"{\"code\":)";
    const std::string channel_line = R"({"channel":)" + channel + ",";
    std::string cmd = R"({"id":)" + std::to_string(id) + R"(,"cmd":"run","args":{"req":{"agent":"claude","cwd":)" +
                      "\"" + project.string() + R"(","prompt":"go"},"runId":"bench-)" + std::to_string(id) +
                      R"(","onLine":{"__channel":)" + channel + "}}}";
    std::size_t messages_before = ws.messages();
    auto t0 = Clock::now();
    ws.send(cmd);
    long lines = 0;
    while (auto frame = ws.receive()) {
        if (frame->compare(0, channel_line.size(), channel_line) != 0) {
            if (frame->find(R"("ok":false)") != std::string::npos) {
                std::fprintf(stderr, "the run failed: %s\n", frame->c_str());
                std::exit(1);
            }
            continue;
        }
        ++lines;
        if (frame->compare(0, exit_line.size(), exit_line) == 0) {
            double ms = bench::ms_since(t0);
            if (lines != kLines + 1) {
                std::fprintf(stderr, "%ld channel lines, expected %d\n", lines, kLines + 1);
                std::exit(1);
            }
            return {ms, ws.messages() - messages_before};
        }
    }
    std::fprintf(stderr, "the connection ended before the exit line\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    proc::ignore_sigpipe();
    fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    std::string studio_path = argc > 1 ? argv[1] : (here.parent_path() / "tovrin-studio").string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;

    bench::ScratchDir scratch("tovrin-bench-devhost-run");
    const fs::path dir = scratch.path();
    const fs::path lines = dir / "lines.jsonl", project = dir / "project", home = dir / "home";
    fs::create_directories(project);
    fs::create_directories(home);
    bench::write_claude_stream(lines, kLines);
    bench::write_fake_claude(dir / "bin");

    proc::Command cmd;
    cmd.program = studio_path;
    cmd.env.set("BENCH_LINES", lines.string());
    cmd.env.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    cmd.env.set("HOME", home.string());
    cmd.env.set("XDG_DATA_HOME", (home / "data").string());
    cmd.env.set("SHELL", "/bin/false");
    cmd.env.set("TOVRIN_CHECK", "off");
    cmd.env.unset("DISPLAY");
    cmd.env.unset("WAYLAND_DISPLAY");
    auto host = bench::start_devhost(cmd);
    if (!host) return 1;
    proc::Child* child = &host->child;
    const std::string port = host->port, token = host->token;
    auto ws = platform::WsClient::connect("ws://127.0.0.1:" + port + "/ws?token=" + token, "http://127.0.0.1:" + port);
    if (!ws) {
        std::fprintf(stderr, "could not connect: %s\n", ws.error().c_str());
        return 1;
    }
    auto lean_socket = LeanSocket::connect(std::stoi(port), token);
    if (!lean_socket) {
        std::fprintf(stderr, "the lean client could not connect\n");
        return 1;
    }
    SoupFrames soup{**ws};
    LeanFrames lean{*lean_socket};

    time_run(soup, project, 1);  // warm-up: caches, the first run's setup
    time_run(lean, project, 2);
    bench::time_cat(lines, kLines);
    std::vector<double> soup_ms, lean_ms, cat, soup_messages, lean_messages;
    for (int i = 0; i < runs; ++i) {
        Timed t = time_run(soup, project, 10 + 2 * i);
        soup_ms.push_back(t.ms);
        soup_messages.push_back(static_cast<double>(t.messages));
        t = time_run(lean, project, 11 + 2 * i);
        lean_ms.push_back(t.ms);
        lean_messages.push_back(static_cast<double>(t.messages));
        cat.push_back(bench::time_cat(lines, kLines));
    }
    ws->reset();
    child->signal(SIGTERM);
    (void)child->wait();

    double s = bench::median(soup_ms), l = bench::median(lean_ms), c = bench::median(cat);
    std::printf("%d lines, median of %d runs\n", kLines, runs);
    std::printf("  run through the development host's WebSocket, to the exit line:\n");
    std::printf("    libsoup's client                              %8.1f ms  (%.0f messages)\n", s, bench::median(soup_messages));
    std::printf("    a lean client, 64 KiB reads                   %8.1f ms  (%.0f messages)\n", l, bench::median(lean_messages));
    std::printf("  cat through a pipe, read line by line (limit)   %8.1f ms\n", c);
    std::printf("  ratio %.2fx with libsoup's client, %.2fx with the lean one (goal: at most 2x)\n", s / c, l / c);
    return 0;
}

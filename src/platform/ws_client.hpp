// Blocking clients of the development host, on libsoup: a WebSocket that sends and receives
// text frames, and a plain GET. Each runs its own main context, so any thread may use one.
// The tests and the benchmarks drive `tovrin-studio serve` with them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tovrin::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    int status = 0;
    Headers headers;  // in the order received
    std::string body;
    std::optional<std::string> header(std::string_view name) const;  // the first, any case
};

// GET `url` with extra request headers (a "Host" given here replaces the address's own).
Result<HttpAnswer> http_get(const std::string& url, const Headers& headers = {});

class WsClient {
public:
    // Opens a WebSocket to `url` sending `origin` (none when empty). A refused handshake fails
    // with "HTTP <status>".
    static Result<std::unique_ptr<WsClient>> connect(const std::string& url, const std::string& origin,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    void send(const std::string& text);
    void send_binary(const std::string& bytes);
    // The next frame, waiting at most `timeout`; none when none came or the peer closed. A text
    // message of several lines is several frames, one per line (empty lines are skipped; an
    // empty message is one empty frame).
    std::optional<std::string> receive(std::chrono::milliseconds timeout);
    bool open() const;
    // How many text messages have arrived so far.
    std::size_t messages() const;

    struct State;

private:
    explicit WsClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tovrin::platform

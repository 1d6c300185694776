// One peer of the command bridge (the window's page, a development-host connection) behind the
// permission table: a call the table does not allow is refused before anything runs, the
// shell's own operations are answered here, and every other call goes to the dispatcher
// through a frame session. Answers, events and channel lines leave through `write`, framed as
// the session's `framing` says.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/frames.hpp"

namespace tovrin::platform {

// The largest frame either transport takes (a WebSocket message, a window bridge message);
// larger ones are dropped before they are read.
inline constexpr std::size_t kMaxFrameBytes = 256u << 20;

class Gate {
public:
    // Whether the peer may invoke `op`.
    using Allows = std::function<bool(std::string_view op)>;
    // The answer of one of the shell's own operations; none when `op` is not one of them.
    using ShellOps = std::function<std::optional<app::Outcome>(std::string_view op, const Json& args)>;

    Gate(app::Application& application, Allows allows, ShellOps shell_ops, app::FrameSession::WriteFrame write,
         app::FrameSession::Framing framing = app::FrameSession::Framing::messages);

    // Takes one parsed frame {"id", "cmd", "args"}; it is checked and handed on as it is.
    void handle(Json frame);
    // Takes one frame as text. Text that does not parse, or nests deeper than kMaxJsonDepth, is
    // answered with an error frame before anything else sees it.
    void handle_text(std::string_view text);
    // Answers a frame that could not be taken (its id unknown): "malformed frame: <why>".
    void refuse(const std::string& why) { session_.refuse(nullptr, why); }
    // Stops answering and listening for events.
    void close() { session_.close(); }

private:
    Allows allows_;
    ShellOps shell_ops_;
    app::FrameSession session_;
};

// The refusal of an operation the permission table does not allow.
std::string not_allowed(std::string_view op);

}  // namespace tovrin::platform

/*
 * Sorts the frames of one peer. Text is parsed first, then a call with a usable id and a string
 * command meets the permission callback, then the shell's operations, and what they leave goes to
 * the frame session. Refusals and shell answers leave through that same session.
 */
#include "platform/gate.hpp"

#include "core/text.hpp"

namespace tovrin::platform {

std::string not_allowed(std::string_view op) { return "command " + std::string(op) + " not allowed"; }

Gate::Gate(app::Application& application, Allows allows, ShellOps shell_ops, app::FrameSession::WriteFrame write,
           app::FrameSession::Framing framing)
    : allows_(std::move(allows)), shell_ops_(std::move(shell_ops)), session_(application, std::move(write), framing) {}

void Gate::handle_text(std::string_view text) {
    if (trim(text).empty()) return;
    auto parsed = parse_json(text);
    if (!parsed) return session_.refuse(nullptr, parsed.error());
    handle(std::move(*parsed));
}

void Gate::handle(Json frame) {
    // These pointers, and op below, look into frame, so they must not be used once it is moved to
    // the session.
    const Json* id = frame.is_object() && frame.contains("id") ? &frame["id"] : nullptr;
    const Json* cmd = frame.is_object() && frame.contains("cmd") ? &frame["cmd"] : nullptr;
    if (!id || !(id->is_number_integer() || id->is_string()) || !cmd || !cmd->is_string())
        return session_.handle_parsed(std::move(frame));  // the session says what is wrong with it
    const std::string& op = cmd->get_ref<const std::string&>();
    if (!allows_(op)) return session_.answer(*id, fail(not_allowed(op)));
    if (shell_ops_) {
        // Missing or non-object args become {} for the shell only; the session still gets the
        // frame unchanged.
        Json args = frame.contains("args") && frame["args"].is_object() ? frame["args"] : Json::object();
        if (auto answer = shell_ops_(op, args)) return session_.answer(*id, *answer);
    }
    session_.handle_parsed(std::move(frame));
}

}  // namespace tovrin::platform

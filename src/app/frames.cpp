#include "app/frames.hpp"

#include <condition_variable>

#include "core/text.hpp"

namespace tovrin::app {

// The peer's side of a session. Answers, events and channel lines all go through `write`, one
// frame at a time; after the session closed (or the peer went away) they are dropped.
struct FrameSession::Out {
    WriteFrame write;
    std::mutex mu;
    bool open = true;
    std::size_t in_flight = 0;
    std::condition_variable idle;

    bool send(const std::string& frame) {
        std::lock_guard lk(mu);
        if (!open) return false;
        if (!write(frame)) open = false;
        return open;
    }
    void answered(const std::string& frame) {
        std::lock_guard lk(mu);
        if (open && !write(frame)) open = false;
        if (in_flight > 0) --in_flight;
        if (in_flight == 0) idle.notify_all();
    }
};

namespace {

class SessionEvents : public EventSink {
public:
    explicit SessionEvents(std::shared_ptr<FrameSession::Out> out) : out_(std::move(out)) {}
    void emit(std::string_view name, const OJson& payload) override { out_->send(event_frame(name, payload)); }

private:
    std::shared_ptr<FrameSession::Out> out_;
};

class SessionChannel : public Channel {
public:
    SessionChannel(std::shared_ptr<FrameSession::Out> out, Json id) : out_(std::move(out)), id_(std::move(id)) {}
    bool send(std::string line) override { return out_->send(channel_frame(id_, line)); }

private:
    std::shared_ptr<FrameSession::Out> out_;
    Json id_;
};

bool valid_id(const Json& id) { return id.is_number_integer() || id.is_string(); }

}  // namespace

std::string answer_frame(const Json& id, const Outcome& outcome) {
    OJson f = OJson::object();
    f["id"] = to_ordered(id);
    if (outcome) {
        f["ok"] = true;
        f["result"] = outcome.value();
    } else {
        f["ok"] = false;
        f["error"] = outcome.error();
    }
    return dump_compact(f);
}

std::string event_frame(std::string_view name, const OJson& payload) {
    OJson f = OJson::object();
    f["event"] = std::string(name);
    f["payload"] = payload;
    return dump_compact(f);
}

std::string channel_frame(const Json& channel, std::string_view line) {
    OJson f = OJson::object();
    f["channel"] = to_ordered(channel);
    f["line"] = std::string(line);
    return dump_compact(f);
}

FrameSession::FrameSession(Application& application, WriteFrame write)
    : application_(application), out_(std::make_shared<Out>()) {
    out_->write = std::move(write);
    token_ = application_.events().subscribe(std::make_shared<SessionEvents>(out_));
}

FrameSession::~FrameSession() { close(); }

void FrameSession::close() {
    if (token_) application_.events().unsubscribe(std::exchange(token_, 0));
    std::lock_guard lk(out_->mu);
    out_->open = false;
}

void FrameSession::wait_idle() {
    std::unique_lock lk(out_->mu);
    out_->idle.wait(lk, [&] { return out_->in_flight == 0; });
}

void FrameSession::refuse(const Json& id, const std::string& why) {
    out_->send(answer_frame(id, fail("malformed frame: " + why)));
}

void FrameSession::handle(std::string_view frame) {
    if (trim(frame).empty()) return;
    auto parsed = parse_json(frame);
    if (!parsed) return refuse(nullptr, parsed.error());
    handle_parsed(std::move(*parsed));
}

void FrameSession::handle_parsed(Json msg) {
    auto malformed = [&](const Json& id, const std::string& why) { refuse(id, why); };
    if (!msg.is_object()) return malformed(nullptr, "expected an object");
    auto id_it = msg.find("id");
    if (id_it == msg.end() || !valid_id(*id_it)) return malformed(nullptr, "expected `id`, a number or a text");
    Json id = *id_it;
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return malformed(id, "expected `cmd`, the command name");
    std::string cmd = cmd_it->get<std::string>();
    Json args = Json::object();
    if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) {
        if (!a->is_object()) return malformed(id, "expected `args` to be an object");
        args = std::move(*a);
    }

    auto out = out_;
    ChannelResolver channels = [out](const Json& ref) -> ChannelPtr {
        auto it = ref.find("__channel");
        if (it == ref.end() || !valid_id(*it)) return nullptr;
        return std::make_shared<SessionChannel>(out, *it);
    };
    {
        std::lock_guard lk(out->mu);
        ++out->in_flight;
    }
    bool known = application_.dispatcher().dispatch(
        cmd, std::move(args), std::move(channels),
        [out, id](Outcome outcome) { out->answered(answer_frame(id, outcome)); });
    if (!known) out->answered(answer_frame(id, fail(unknown_command(cmd))));
}

}  // namespace tovrin::app

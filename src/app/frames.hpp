// The development host's protocol, the same over standard input and output (JSON lines) and
// over a WebSocket (text frames):
//   in   {"id":N,"cmd":"…","args":{…}}          a channel argument is {"__channel":ID}
//   out  {"id":N,"ok":true,"result":…}  or  {"id":N,"ok":false,"error":"…"}
//        {"event":"…","payload":…}
//        {"channel":ID,"line":"…"}
// One FrameSession serves one peer: it hands calls to the dispatcher and writes answers,
// events and channel lines back as frames, in order, one writer at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/lib.hpp"

namespace tovrin::app {

class FrameSession {
public:
    // Writes what the session hands it; never called by two threads at once. It may take the
    // text (move from it): the session does not use it again. Answers false when the peer is
    // gone; the session then drops everything later.
    using WriteFrame = std::function<bool(std::string& frames)>;
    // messages: `write` gets one frame (without a line break) per call.
    // lines:    `write` gets one or more frames, each ended by "\n": frames that came while the
    //           previous write was in progress go out together.
    enum class Framing { messages, lines };

    FrameSession(Application& application, WriteFrame write, Framing framing = Framing::messages);
    ~FrameSession();  // closes
    FrameSession(const FrameSession&) = delete;
    FrameSession& operator=(const FrameSession&) = delete;

    // Takes one incoming frame. A malformed one (nested deeper than kMaxJsonDepth included) is
    // answered with an error frame.
    void handle(std::string_view frame);
    // Takes one frame already parsed, as it is (never written out and read again).
    void handle_parsed(Json frame);
    // Answers a frame that could not be taken: "malformed frame: <why>".
    void refuse(const Json& id, const std::string& why);
    // Answers a call that was not handed to the dispatcher (refused, or answered by its peer's
    // own code), in order with everything else the session writes.
    void answer(const Json& id, const Outcome& outcome);
    // Waits until every call taken so far has been answered.
    void wait_idle();
    // Stops listening for events; answers and lines that arrive later are dropped.
    void close();

    struct Out;  // the peer's side, shared with pending answers and channels

private:
    Application& application_;
    std::shared_ptr<Out> out_;
    EventHub::Token token_ = 0;
};

// Frames as the session writes them.
std::string answer_frame(const Json& id, const Outcome& outcome);
std::string event_frame(std::string_view name, const OJson& payload);
std::string channel_frame(const Json& channel, std::string_view line);
// `{"channel":ID,"line":` — a channel frame up to its line.
std::string channel_frame_opening(const Json& channel);
// Appends `text` as a JSON string, quotes included, exactly as dump_compact writes it (text that is
// not UTF-8 included: each bad sequence becomes U+FFFD).
void append_json_string(std::string& out, std::string_view text);

}  // namespace tovrin::app

// The only ways out of the backend besides a command's answer: named events and per-run
// line channels. The window bridge and the development host implement them.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "core/json.hpp"

namespace tovrin {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const OJson& payload) = 0;
};

// One stream of text lines to the interface, delivered in the order sent.
class Channel {
public:
    virtual ~Channel() = default;
    // False once the interface side is gone.
    virtual bool send(std::string line) = 0;
    // A line another one follows at once: the transport may keep it back, to go out together
    // with the next, until a send() or flush(). Answers like send().
    virtual bool send_more(std::string_view line) { return send(std::string(line)); }
    // Lines another one follows at once, one after another in `text`, `sizes` their lengths:
    // as send_more() of each.
    virtual bool send_more_lines(std::string_view text, const std::vector<std::size_t>& sizes) {
        bool open = true;
        for (std::size_t at = 0, k = 0; k < sizes.size(); at += sizes[k++]) open = send_more(text.substr(at, sizes[k])) && open;
        return open;
    }
    // Sends what send_more() kept back.
    virtual void flush() {}
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace tovrin

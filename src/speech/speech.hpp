// The speech commands and the "speech:event" the bridge's callbacks become.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/events.hpp"
#include "core/json.hpp"

namespace tovrin::speech {

struct Partial {
    std::string text;
};
struct Final {
    std::string text;
};
struct Level {
    float level;
};
struct ErrorEvent {
    std::string code;  // "denied", "unsupported" or "failed"
    std::string message;
};
using Event = std::variant<Partial, Final, Level, ErrorEvent>;

// A native (kind, text) to an event; kinds other than 0 to 3 give none.
std::optional<Event> from_native(std::int32_t kind, const std::string& text);
// The event's object, keys in byte order.
Json to_json(const Event& event);

// The bridge's callback: decodes the text and sends "speech:event" to the application.
void on_event(std::int32_t kind, const char* text);

// The three synchronous commands. The first start keeps `events` for the life of the process.
void speech_start(std::shared_ptr<EventSink> events);
void speech_stop();
void speech_cancel();

}  // namespace tovrin::speech

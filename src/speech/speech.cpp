/*
 * Turns the recogniser's numbered callbacks into typed events and emits them as JSON. The commands
 * only forward to the bridge; results come back through `on_event`, which reads a process-wide
 * sink. `speech_start` installs that sink before it starts the bridge, and an event that finds no
 * sink is dropped.
 */
#include "speech/speech.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/text.hpp"
#include "speech/recogniser.h"

namespace tovrin::speech {

namespace {
// The application's event sink, set by the first start and never replaced.
std::once_flag g_app_once;
// The callback reads this raw pointer without a lock; the shared pointer below keeps its target
// alive.
std::atomic<EventSink*> g_app{nullptr};
std::shared_ptr<EventSink> g_app_keep;

float read_level(const std::string& text) {
    std::string t(trim(text));
    if (t.empty()) return 0.0f;
    char* end = nullptr;
    float v = std::strtof(t.c_str(), &end);
    // The whole text must be a number: "0.5x" gives 0, not 0.5.
    if (end == t.c_str() || *end != '\0') return 0.0f;
    // NaN would fail both range tests below and be returned as it is, so it is caught here.
    // Infinity also gives 0, not 1.
    if (!std::isfinite(v)) return 0.0f;
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}
}  // namespace

std::optional<Event> from_native(std::int32_t kind, const std::string& text) {
    switch (kind) {
        case 0: return Partial{text};
        case 1: return Final{text};
        case 2: return Level{read_level(text)};
        case 3: {
            // Splits at the first bar only: "denied|a|b" gives code "denied" and message "a|b". An
            // unknown code becomes "failed" but its message is kept.
            auto bar = text.find('|');
            if (bar == std::string::npos) return ErrorEvent{"failed", text};
            std::string code = text.substr(0, bar);
            if (code != "denied" && code != "unsupported") code = "failed";
            return ErrorEvent{code, text.substr(bar + 1)};
        }
        default: return std::nullopt;
    }
}

Json to_json(const Event& event) {
    struct Visitor {
        Json operator()(const Partial& p) const { return {{"kind", "partial"}, {"text", p.text}}; }
        Json operator()(const Final& f) const { return {{"kind", "final"}, {"text", f.text}}; }
        Json operator()(const Level& l) const {
            return {{"kind", "level"}, {"level", static_cast<double>(l.level)}};
        }
        Json operator()(const ErrorEvent& e) const {
            return {{"code", e.code}, {"kind", "error"}, {"message", e.message}};
        }
    };
    return std::visit(Visitor{}, event);
}

void on_event(std::int32_t kind, const char* text) {
    std::string decoded = text ? utf8_lossy(text) : std::string();
    auto event = from_native(kind, decoded);
    EventSink* app = g_app.load();
    if (!event || !app) return;
    try {
        app->emit("speech:event", to_ordered(to_json(*event)));
    } catch (...) {
        // A lost event never stops the bridge.
    }
}

void speech_start(std::shared_ptr<EventSink> events) {
    // The owning pointer is set before the raw one is published, so a callback on another thread
    // cannot see a sink that nothing holds. A different sink passed to a later start is ignored.
    std::call_once(g_app_once, [&] {
        g_app_keep = std::move(events);
        g_app.store(g_app_keep.get());
    });
    tovrin_speech_start(&on_event);
}

void speech_stop() { tovrin_speech_stop(); }
void speech_cancel() { tovrin_speech_cancel(); }

}  // namespace tovrin::speech

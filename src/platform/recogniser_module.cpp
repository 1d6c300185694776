// The speech recogniser's entry points in the executable: the first start loads the speech
// module (tovrin-speech.so, GStreamer) and every call is forwarded to the module's own entry
// points of the same names. A module that cannot be loaded turns a start into an error event
// ("failed|..."), so the person is told why nothing is heard; stop and cancel then do nothing.
#include <glib.h>

#include <atomic>
#include <string>

#include "core/result.hpp"
#include "platform/module_loader.hpp"
#include "speech/recogniser.h"

namespace tovrin::platform {

namespace {

constexpr const char* kSpeechModule = "tovrin-speech.so";

struct Recogniser {
    void (*start)(tovrin_speech_callback) = nullptr;
    void (*stop)() = nullptr;
    void (*cancel)() = nullptr;
    std::string error;  // why there is none
};

Recogniser load() {
    Recogniser r;
    auto handle = load_module(kSpeechModule);
    if (!handle) {
        r.error = handle.error();
        return r;
    }
    auto start = module_symbol(*handle, kSpeechModule, "tovrin_speech_start");
    auto stop = module_symbol(*handle, kSpeechModule, "tovrin_speech_stop");
    auto cancel = module_symbol(*handle, kSpeechModule, "tovrin_speech_cancel");
    for (const auto* s : {&start, &stop, &cancel})
        if (!*s) {
            r.error = s->error();
            return r;
        }
    r.start = reinterpret_cast<void (*)(tovrin_speech_callback)>(*start);
    r.stop = reinterpret_cast<void (*)()>(*stop);
    r.cancel = reinterpret_cast<void (*)()>(*cancel);
    return r;
}

// Set by the first start; stop and cancel before it load nothing.
std::atomic<const Recogniser*> g_loaded{nullptr};

const Recogniser& recogniser() {
    static const Recogniser* r = new Recogniser(load());
    g_loaded.store(r);
    return *r;
}

struct Report {
    tovrin_speech_callback callback;
    std::string text;
};

// The error reaches the callback on a later turn of the main loop, as the module's own reports
// do, never inside the call that started it.
void report_later(tovrin_speech_callback callback, std::string text) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            auto* r = static_cast<Report*>(p);
            r->callback(3, r->text.c_str());
            return G_SOURCE_REMOVE;
        },
        new Report{callback, std::move(text)}, +[](gpointer p) { delete static_cast<Report*>(p); });
}

}  // namespace

}  // namespace tovrin::platform

extern "C" {

void tovrin_speech_start(tovrin_speech_callback callback) {
    const auto& r = tovrin::platform::recogniser();
    if (r.start) {
        r.start(callback);
        return;
    }
    if (callback) tovrin::platform::report_later(callback, "failed|Speech is not available: " + r.error);
}

void tovrin_speech_stop(void) {
    const auto* r = tovrin::platform::g_loaded.load();
    if (r && r->stop) r->stop();
}

void tovrin_speech_cancel(void) {
    const auto* r = tovrin::platform::g_loaded.load();
    if (r && r->cancel) r->cancel();
}
}

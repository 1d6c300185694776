// The one speech recogniser of the process: audio from the default input (or, with
// TOVRIN_SPEECH_FILE set, from that audio file, played at its own pace) through the on-device
// PocketSphinx recogniser, with the input level measured along the way.
//
// Every piece of work carries the session number current when it began and is dropped once
// that number is no longer current. Starting, cancelling and finishing advance the counter.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>

#include "speech/recogniser.h"

namespace tovrin::platform {

class TovrinSpeech {
public:
    static TovrinSpeech& shared();

    // All of these run on the main loop's thread.
    void start_with_callback(tovrin_speech_callback callback);
    void stop();
    void cancel();

    // Test hooks: what the bridge holds right now.
    bool holds_audio() const { return pipeline_ != nullptr; }
    std::uint64_t session() const { return session_.load(); }

    // Called from the main thread and the streaming threads.
    void emit(int kind, const char* text, std::uint64_t session);
    void fail(const char* code, const char* message, std::uint64_t session);

private:
    TovrinSpeech() = default;
    void begin_listening(std::uint64_t session);
    void finish_session(std::uint64_t session);
    void release_audio();
    void teardown();
    bool on_message(GstMessage* msg, std::uint64_t session);
    void on_level(double rms_db, std::uint64_t session);

    static gboolean bus_cb(GstBus*, GstMessage* msg, gpointer data);

    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* convert_ = nullptr;
    guint bus_watch_ = 0;
    bool tapped_ = false;      // the audio source is open
    bool ending_ = false;      // no more audio comes; waiting for the final text
    bool flowing_ = false;     // audio has reached the recogniser
    // A stop that arrived before listening began, applied as soon as it has.
    std::uint64_t stop_pending_for_ = 0;
    std::atomic<tovrin_speech_callback> callback_{nullptr};
    std::atomic<std::uint64_t> session_{0};
    std::atomic<double> last_level_{0.0};
};

// "%.3f" of the level computed from an RMS value in dB below full scale (x8, capped at 1).
double level_from_rms_db(double rms_db);

}  // namespace tovrin::platform

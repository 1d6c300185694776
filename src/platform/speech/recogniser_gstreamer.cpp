/*
 * Runs one speech session at a time through a GStreamer pipeline: source, conversion, level meter,
 * PocketSphinx, fakesink. The C entry points queue their work on the main loop; a start cancels
 * what runs, takes a new session number and builds the pipeline on a later turn. Bus messages come
 * back to the main loop, where on_message turns them into callback kinds 0 (partial text), 1
 * (final text), 2 (level) and 3 (error). A stop ends the stream and waits for the final text,
 * while a cancel drops the session without a callback.
 */
#include "platform/speech/recogniser_gstreamer.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace tovrin::platform {

namespace {

constexpr const char* kUnsupported =
    "Speech recognition is not available for this language on this computer.";
constexpr const char* kNoInput = "No microphone input was found.";
constexpr const char* kNoStart = "The microphone could not start.";
constexpr const char* kStopped = "Speech recognition stopped.";

// Monotonic, so setting the system clock cannot upset the spacing of level events.
double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Ties a bus watch to the session it was made for. The watch owns it and deletes it when its
// source is removed.
struct Watch {
    TovrinSpeech* self;
    std::uint64_t session;
};

bool have_recogniser() {
    GstElementFactory* f = gst_element_factory_find("pocketsphinx");
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

// A monitor that cannot start counts as no microphone. The device list and its references belong
// to the caller, hence the full free.
bool have_microphone() {
    GstDeviceMonitor* mon = gst_device_monitor_new();
    gst_device_monitor_add_filter(mon, "Audio/Source", nullptr);
    bool any = false;
    if (gst_device_monitor_start(mon)) {
        GList* devices = gst_device_monitor_get_devices(mon);
        any = devices != nullptr;
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(mon);
    }
    gst_object_unref(mon);
    return any;
}

// Runs `f` once on a later turn of the default main loop. The heap copy is deleted by the destroy
// notify, which GLib also calls if the source is removed before it ran.
template <class F>
void on_main_loop(F f) {
    auto* boxed = new F(std::move(f));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<F*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<F*>(p); });
}

}  // namespace

// Turns decibels into an amplitude and scales it: -40 dB is 0.01 and gives 0.08, -20 dB is 0.1 and
// gives 0.8, and from about -18 dB up the result stays at 1. Silence arrives as minus infinity and
// gives 0.
double level_from_rms_db(double rms_db) {
    if (std::isnan(rms_db) || rms_db == -INFINITY) return 0.0;
    double level = std::pow(10.0, rms_db / 20.0) * 8.0;
    if (!(level > 0.0)) return 0.0;
    return level > 1.0 ? 1.0 : level;
}

// The first call initialises GStreamer, which must happen before any element is made. The instance
// is never deleted, so queued work may hold a reference to it.
TovrinSpeech& TovrinSpeech::shared() {
    static TovrinSpeech* instance = [] {
        gst_init(nullptr, nullptr);
        return new TovrinSpeech();
    }();
    return *instance;
}

void TovrinSpeech::emit(int kind, const char* text, std::uint64_t session) {
    // The callback is loaded before the session is checked. A start advances the session before it
    // swaps the callback, so a check that passes proves the loaded callback is this session's; the
    // other way round, an old event could reach a new callback.
    auto cb = callback_.load();
    if (session != session_.load() || !cb) return;
    cb(kind, text ? text : "");
}

// Sends kind 3 with the code and message joined, as in "failed|The microphone could not start.".
// It only reports: a running pipeline must still be ended by the caller.
void TovrinSpeech::fail(const char* code, const char* message, std::uint64_t session) {
    std::string text = std::string(code) + "|" + message;
    emit(3, text.c_str(), session);
}

void TovrinSpeech::release_audio() {
    if (pipeline_ && tapped_) {
        // Close the input; the rest of the pipeline still drains to the recogniser.
        gst_element_set_locked_state(source_, TRUE);
        gst_element_set_state(source_, GST_STATE_NULL);
    }
    tapped_ = false;
}

namespace {
// Posts an application message named `name` on the element's bus from a streaming thread.
void post(GstElement* from, const char* name) {
    // The bus carries the message to the main loop, so the plain fields are touched on that thread
    // alone.
    gst_element_post_message(from, gst_message_new_application(GST_OBJECT(from),
                                                                gst_structure_new_empty(name)));
}
}  // namespace

// Returns the object to idle; with nothing running its steps are skipped. The watch goes before
// the pipeline, so no message of the shutdown reaches on_message. The session number and a pending
// stop are left to the callers.
void TovrinSpeech::teardown() {
    release_audio();
    if (bus_watch_) {
        g_source_remove(bus_watch_);
        bus_watch_ = 0;
    }
    if (pipeline_) {
        // An element must be in the NULL state before its last reference goes. The pipeline owns
        // its elements, so source_ and convert_ are borrowed pointers that end with it.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    pipeline_ = source_ = convert_ = nullptr;
    ending_ = false;
    flowing_ = false;
}

void TovrinSpeech::start_with_callback(tovrin_speech_callback callback) {
    // Cancelling advances the counter too, so a start moves it by two: from 4 to 5 here, then to 6
    // for the new session.
    cancel();
    callback_.store(callback);
    std::uint64_t session = session_.fetch_add(1) + 1;
    // There is no permission prompt on this platform; the set-up still runs on a later turn
    // of the main loop, as it would after one.
    on_main_loop([this, session] { begin_listening(session); });
}

void TovrinSpeech::begin_listening(std::uint64_t session) {
    // A cancel or another start may have run since this turn was queued; its number is then stale
    // and nothing is built.
    if (session != session_.load()) return;
    if (!have_recogniser()) return fail("unsupported", kUnsupported, session);

    const char* file = std::getenv("TOVRIN_SPEECH_FILE");
    // An empty variable counts as unset. With a file no microphone is needed, so that check is
    // skipped.
    bool from_file = file && *file;
    if (!from_file && !have_microphone()) return fail("failed", kNoInput, session);

    GstElement* pipeline = gst_pipeline_new("tovrin-speech");
    GstElement* source = nullptr;
    GstElement* decode = nullptr;
    if (from_file) {
        source = gst_element_factory_make("filesrc", "source");
        g_object_set(source, "location", file, nullptr);
        decode = gst_element_factory_make("decodebin", "decode");
    } else {
        source = gst_element_factory_make("autoaudiosrc", "source");
    }
    GstElement* convert = gst_element_factory_make("audioconvert", "convert");
    GstElement* resample = gst_element_factory_make("audioresample", "resample");
    GstElement* caps = gst_element_factory_make("capsfilter", "caps");
    GstElement* level = gst_element_factory_make("level", "level");
    GstElement* asr = gst_element_factory_make("pocketsphinx", "asr");
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    // A missing plugin shows up as a null element. Nothing is in the pipeline yet, so each element
    // made has to be released by itself.
    if (!pipeline || !source || !convert || !resample || !caps || !level || !asr || !sink ||
        (from_file && !decode)) {
        for (GstElement* e : {pipeline, source, decode, convert, resample, caps, level, asr, sink})
            if (e) gst_object_unref(e);
        return fail("unsupported", kUnsupported, session);
    }
    GstCaps* raw = gst_caps_from_string("audio/x-raw,format=S16LE,rate=16000,channels=1");
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    // Finer than the 0.05 s event spacing, so the spacing rule decides.
    g_object_set(level, "interval", static_cast<guint64>(25 * GST_MSECOND), "post-messages", TRUE,
                 nullptr);
    // A file plays at its own pace, as a microphone would deliver it.
    g_object_set(sink, "sync", from_file ? TRUE : FALSE, nullptr);

    // The bin takes ownership here; from now on releasing the pipeline releases its elements.
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, caps, level, asr, sink, nullptr);
    bool linked = gst_element_link_many(convert, resample, caps, level, asr, sink, nullptr);
    if (from_file) {
        gst_bin_add(GST_BIN(pipeline), decode);
        linked = linked && gst_element_link(source, decode);
        // decodebin has no output pad until it has looked at the data, so the link to the
        // converter is made when one appears.
        g_signal_connect(decode, "pad-added",
                         G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                             GstPad* sinkpad = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                             // A pad that does not fit, such as video, fails to link and leaves
                             // the input free for a later one; once audio is linked, further pads
                             // are ignored.
                             if (!gst_pad_is_linked(sinkpad)) gst_pad_link(pad, sinkpad);
                             gst_object_unref(sinkpad);
                         }),
                         convert);
    } else {
        linked = linked && gst_element_link(source, convert);
    }
    if (!linked) {
        gst_object_unref(pipeline);
        return fail("failed", kNoStart, session);
    }

    GstBus* bus = gst_element_get_bus(pipeline);
    auto* watch = new Watch{this, session};
    guint watch_id = gst_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, bus_cb, watch,
                                            [](gpointer p) { delete static_cast<Watch*>(p); });
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The reason, when the pipeline gave one, is on its bus already.
        std::string reason = kNoStart;
        GstBus* b = gst_element_get_bus(pipeline);
        // The watch cannot have taken this message: it runs on the main loop, which is busy with
        // this call.
        if (GstMessage* m = gst_bus_pop_filtered(b, GST_MESSAGE_ERROR)) {
            GError* err = nullptr;
            gst_message_parse_error(m, &err, nullptr);
            if (err && err->message && *err->message) reason = err->message;
            if (err) g_error_free(err);
            gst_message_unref(m);
        }
        gst_object_unref(b);
        // The members are not set yet, so teardown would find nothing; the watch and the pipeline
        // are undone here.
        g_source_remove(watch_id);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return fail("failed", reason.c_str(), session);
    }

    // Audio reaching the recogniser's input: a stop can now end the stream cleanly.
    GstPad* flow = gst_element_get_static_pad(caps, "src");
    // Fires on a streaming thread for the first buffer it sees, then removes itself, so a session
    // posts this once.
    gst_pad_add_probe(
        flow, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer el) -> GstPadProbeReturn {
            post(GST_ELEMENT(el), "tovrin-flowing");
            return GST_PAD_PROBE_REMOVE;
        },
        caps, nullptr);
    gst_object_unref(flow);
    // The end of the stream has left the source: the input can be closed.
    GstPad* out = gst_element_get_static_pad(source, "src");
    // Other events pass and keep the probe. Closing the source is left to the main loop, because a
    // source cannot be shut down from its own streaming thread without a deadlock.
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer el) -> GstPadProbeReturn {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
                return GST_PAD_PROBE_OK;
            post(GST_ELEMENT(el), "tovrin-source-ended");
            return GST_PAD_PROBE_REMOVE;
        },
        source, nullptr);
    gst_object_unref(out);

    // Set only once everything has succeeded, so each early return above leaves the object idle.
    pipeline_ = pipeline;
    source_ = source;
    convert_ = convert;
    bus_watch_ = watch_id;
    tapped_ = true;
    flowing_ = false;
}

gboolean TovrinSpeech::bus_cb(GstBus*, GstMessage* msg, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    return w->self->on_message(msg, w->session) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void TovrinSpeech::on_level(double rms_db, std::uint64_t session) {
    double now = now_seconds();
    double last = last_level_.load();
    // Messages come about every 25 ms and the gap must exceed 50 ms, so roughly every third one
    // gets through. At -26 dB the text sent is "0.401".
    if (!(now - last > 0.05)) return;
    last_level_.store(now);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", level_from_rms_db(rms_db));
    emit(2, text, session);
}

bool TovrinSpeech::on_message(GstMessage* msg, std::uint64_t session) {
    // Returning true only leaves the watch alone; whoever made the session stale removes it
    // through teardown.
    if (session != session_.load()) return true;
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* s = gst_message_get_structure(msg);
            if (!s) break;
            if (gst_structure_has_name(s, "level")) {
                // "rms" is a GValueArray of doubles, one per channel; channel 0 counts.
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                const GValue* rms = gst_structure_get_value(s, "rms");
                if (rms && G_VALUE_HOLDS_BOXED(rms)) {
                    auto* arr = static_cast<GValueArray*>(g_value_get_boxed(rms));
                    if (arr && arr->n_values > 0)
                        on_level(g_value_get_double(g_value_array_get_nth(arr, 0)), session);
                }
                G_GNUC_END_IGNORE_DEPRECATIONS
            } else if (gst_structure_has_name(s, "pocketsphinx")) {
                const char* hyp = gst_structure_get_string(s, "hypothesis");
                gboolean final = FALSE;
                gst_structure_get_boolean(s, "final", &final);
                if (final) {
                    // The final text goes out even when empty, unlike a partial one. It must
                    // precede finish_session, which advances the session and would make emit drop
                    // it.
                    emit(1, hyp ? hyp : "", session);
                    finish_session(session);
                    return false;
                }
                if (hyp && *hyp) emit(0, hyp, session);
            }
            break;
        }
        case GST_MESSAGE_APPLICATION: {
            const GstStructure* s = gst_message_get_structure(msg);
            if (gst_structure_has_name(s, "tovrin-flowing")) {
                // Set before the pending stop is replayed, or stop() would only park it again.
                flowing_ = true;
                if (stop_pending_for_ == session) {
                    stop_pending_for_ = 0;
                    stop();
                }
            } else if (gst_structure_has_name(s, "tovrin-source-ended")) {
                release_audio();
            }
            break;
        }
        case GST_MESSAGE_EOS:
            // The recogniser ended without a final text: nothing was recognised.
            emit(1, "", session);
            finish_session(session);
            return false;
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            std::string reason = err && err->message && *err->message ? err->message : kStopped;
            if (err) g_error_free(err);
            fail("failed", reason.c_str(), session);
            finish_session(session);
            return false;
        }
        default:
            break;
    }
    return true;
}

// Ends a session from inside its own watch callback, so on_message must return false right after
// calling it.
void TovrinSpeech::finish_session(std::uint64_t session) {
    if (session != session_.load()) return;
    // The watch that called us is removed by its own return value.
    bus_watch_ = 0;
    teardown();
    session_.fetch_add(1);
}

void TovrinSpeech::stop() {
    if (!pipeline_ || !flowing_) {
        // Still setting up: apply the stop as soon as audio flows.
        stop_pending_for_ = session_.load();
        return;
    }
    // A repeated stop sends no second end-of-stream.
    if (ending_) return;
    ending_ = true;
    // No more audio comes: the source ends its stream (and is closed as the end leaves it),
    // and the recogniser finishes what it heard and gives its final text.
    gst_element_send_event(source_, gst_event_new_eos());
}

void TovrinSpeech::cancel() {
    // Advanced first, so events from streaming threads are already dropped while the pipeline is
    // being taken down.
    session_.fetch_add(1);
    stop_pending_for_ = 0;
    teardown();
}

}  // namespace tovrin::platform

extern "C" {

// The entry points only queue work, all at one priority, so a start followed by a stop runs in
// that order.
void tovrin_speech_start(tovrin_speech_callback callback) {
    auto& s = tovrin::platform::TovrinSpeech::shared();
    tovrin::platform::on_main_loop([&s, callback] { s.start_with_callback(callback); });
}

void tovrin_speech_stop(void) {
    auto& s = tovrin::platform::TovrinSpeech::shared();
    tovrin::platform::on_main_loop([&s] { s.stop(); });
}

void tovrin_speech_cancel(void) {
    auto& s = tovrin::platform::TovrinSpeech::shared();
    tovrin::platform::on_main_loop([&s] { s.cancel(); });
}
}

/*
 * Checks speech input from the native event to the JSON the interface gets, then the live bridge.
 * The first tests need no audio: they convert event kinds and loudness values. The others start
 * sessions on the shared TovrinSpeech object and collect "speech:event" entries in a sink, which
 * arrive only while the test pumps the GLib main context. Since that object is shared by the
 * tests, each live test ends by checking that no audio is held any more.
 */
#include "speech/speech.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/speech/recogniser_gstreamer.hpp"
#include "support/support.hpp"

namespace tovrin::speech {
namespace {

using namespace std::chrono_literals;
using platform::TovrinSpeech;
namespace fs = std::filesystem;

// Kinds without a conversion give an empty optional, shown as "none" so that they fit in the same
// table.
std::string event_text(std::int32_t kind, const std::string& text) {
    auto e = from_native(kind, text);
    return e ? dump_compact(to_ordered(to_json(*e))) : "none";
}

TEST(SpeechEvent, NativeKindsBecomeExactJson) {
    const std::string mic =
        "Microphone access is off for Tovrin. Turn it on in System Settings, Privacy and Security.";
    // A level must be a finite number with at most blanks around it, and is clamped to 0..1: "2"
    // gives 1.0, while "0.5x" and "inf" give 0.0. It passes through a float, hence
    // 0.12300000339746475 for "0.123". Errors split at the first bar: "a|b|c" has the unknown code
    // "a", which becomes "failed", and the message "b|c". Codes are case-sensitive, and text
    // without a bar is all message.
    struct Case {
        std::int32_t kind;
        std::string text, json;
    } cases[] = {
        {0, "hel", R"({"kind":"partial","text":"hel"})"},
        {1, "", R"({"kind":"final","text":""})"},
        {1, "open the canvas", R"({"kind":"final","text":"open the canvas"})"},
        {2, "0.123", R"({"kind":"level","level":0.12300000339746475})"},
        {2, " 0.5 ", R"({"kind":"level","level":0.5})"},
        {2, "0", R"({"kind":"level","level":0.0})"},
        {2, "2", R"({"kind":"level","level":1.0})"},
        {2, "-0.3", R"({"kind":"level","level":0.0})"},
        {2, "abc", R"({"kind":"level","level":0.0})"},
        {2, "0.5x", R"({"kind":"level","level":0.0})"},
        {2, "NaN", R"({"kind":"level","level":0.0})"},
        {2, "inf", R"({"kind":"level","level":0.0})"},
        {3, "denied|" + mic, R"({"code":"denied","kind":"error","message":")" + mic + "\"}"},
        {3, "DENIED|x", R"({"code":"failed","kind":"error","message":"x"})"},
        {3, "unsupported|", R"({"code":"unsupported","kind":"error","message":""})"},
        {3, "a|b|c", R"({"code":"failed","kind":"error","message":"b|c"})"},
        {3, "no bar at all", R"({"code":"failed","kind":"error","message":"no bar at all"})"},
        {4, "x", "none"},
        {-1, "x", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(event_text(c.kind, c.text), c.json) << c.kind << " " << c.text;
}

TEST(SpeechBridge, LevelFromRms) {
    // Digital silence is minus infinity in decibels and must come out as plain zero.
    EXPECT_EQ(platform::level_from_rms_db(-INFINITY), 0.0);
    EXPECT_EQ(platform::level_from_rms_db(0.0), 1.0);  // full scale x8, capped
    // -40 dB is an amplitude of 10^(-40/20) = 0.01, and times 8 that is 0.08.
    EXPECT_NEAR(platform::level_from_rms_db(-40.0), 0.08, 1e-9);
}

// Runs the default main context (the bridge's main loop) until pred holds or time runs out.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        // Handles everything that is ready without blocking, so `pred` sees the state after all
        // waiting events.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (pred()) return true;
        // Pauses for 5 ms so that waiting does not keep a processor busy.
        g_usleep(5000);
    }
    // One last look, in case the condition came true during the final pause.
    return pred();
}

std::vector<std::string> kinds(const test::RecordingSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.named("speech:event")) out.push_back(e.payload["kind"]);
    return out;
}

class SpokenFile : public ::testing::Test {
protected:
    void SetUp() override {
        wav_ = tmp_ / "open.wav";
        // Error output is merged in so that the assertion below can show why no file was made.
        std::string cmd = "espeak-ng -w '" + wav_.string() + "' 'open the canvas' 2>&1";
        std::string out = test::sh(cmd);
        // A fatal failure in SetUp keeps the test body from running without its audio file.
        ASSERT_TRUE(fs::exists(wav_)) << "espeak-ng could not speak: " << out;
    }
    test::TempDir tmp_;
    fs::path wav_;
};

TEST_F(SpokenFile, RecognisesSpeechWithLevelsPartialsAndFinalText) {
    test::ScopedEnv file("TOVRIN_SPEECH_FILE", wav_.string());
    auto sink = std::make_shared<test::RecordingSink>();
    speech_start(sink);
    // An error also ends the wait, so a failed recognition is reported at once and not after 60
    // seconds.
    ASSERT_TRUE(pump_until(
        [&] {
            auto k = kinds(*sink);
            return std::find(k.begin(), k.end(), "final") != k.end() ||
                   std::find(k.begin(), k.end(), "error") != k.end();
        },
        60s));
    auto events = sink->named("speech:event");
    int levels = 0, partials = 0;
    std::string final_text;
    for (const auto& e : events) {
        std::string k = e.payload["kind"];
        // Stops at the first error event and prints its payload, which says more than the missing
        // final text would.
        ASSERT_NE(k, "error") << dump_compact(e.payload);
        if (k == "level") {
            ++levels;
            double v = e.payload["level"];
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
        if (k == "partial") ++partials;
        if (k == "final") final_text = e.payload["text"];
    }
    EXPECT_GE(levels, 1);
    EXPECT_GE(partials, 1);
    EXPECT_FALSE(final_text.empty());
    // Nothing may follow the final text, not even a late level.
    EXPECT_EQ(kinds(*sink).back(), "final");
    EXPECT_FALSE(TovrinSpeech::shared().holds_audio());
}

TEST_F(SpokenFile, StartStopCancelNeverLeakASession) {
    test::ScopedEnv file("TOVRIN_SPEECH_FILE", wav_.string());
    auto sink = std::make_shared<test::RecordingSink>();
    auto& bridge = TovrinSpeech::shared();

    // Start twice: the first session is dropped, the second listens.
    speech_start(sink);
    speech_start(sink);
    // Starting takes effect only while the main context is pumped, so the test waits for audio to
    // be held before it cancels.
    ASSERT_TRUE(pump_until([&] { return bridge.holds_audio(); }, 10s));
    speech_cancel();
    ASSERT_TRUE(pump_until([&] { return !bridge.holds_audio(); }, 10s));

    // Stop while still starting: listening begins, then stops at once; the final text comes.
    sink->clear();
    speech_start(sink);
    // No pumping happens between start and stop, so the stop meets a session that is not listening
    // yet.
    speech_stop();
    ASSERT_TRUE(pump_until([&] { return !kinds(*sink).empty() && kinds(*sink).back() == "final"; }, 30s));
    EXPECT_FALSE(bridge.holds_audio());

    // Cancel after stop: nothing more of that session is reported.
    sink->clear();
    speech_start(sink);
    // Unlike the case above, the session is really listening before stop and cancel follow each
    // other.
    ASSERT_TRUE(pump_until([&] { return bridge.holds_audio(); }, 10s));
    speech_stop();
    speech_cancel();
    ASSERT_TRUE(pump_until([&] { return !bridge.holds_audio(); }, 10s));
    // The condition never holds, so this pumps for the full 1.5 seconds to give a late final event
    // time to show up.
    pump_until([] { return false; }, 1500ms);
    // Levels or partials sent before the cancel are allowed; only a final text would show that the
    // stop had won.
    for (const auto& k : kinds(*sink)) EXPECT_NE(k, "final");
}

TEST(SpeechBridge, NoMicrophoneIsReported) {
    test::ScopedEnv file("TOVRIN_SPEECH_FILE", std::nullopt);
    // A missing /dev/snd prints nothing, because the error output is dropped, and the test goes
    // on. Any listed device skips it.
    if (test::sh("ls /dev/snd 2>/dev/null").size() > 0) GTEST_SKIP() << "this machine has sound devices";
    auto sink = std::make_shared<test::RecordingSink>();
    speech_start(sink);
    ASSERT_TRUE(pump_until([&] { return !sink->named("speech:event").empty(); }, 10s));
    auto e = sink->named("speech:event").front().payload;
    EXPECT_EQ(dump_compact(e),
              R"({"code":"failed","kind":"error","message":"No microphone input was found."})");
    // A start that failed must not keep hold of audio either.
    EXPECT_FALSE(TovrinSpeech::shared().holds_audio());
}

}  // namespace
}  // namespace tovrin::speech

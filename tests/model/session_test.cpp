/*
 * Pins how a `Session` is read from JSON and written back, both as compact text and as the file
 * that `write_json` leaves on disk. The two table tests feed texts through `test::check_cases` and
 * compare the whole result or the whole error message. The last test builds a session in C++,
 * since it needs a state that reading does not produce, and compares the file byte for byte.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "core/storage.hpp"
#include "model/layout.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using model::Session;

// The two macros are the same viewport before and after a round trip. Whole numbers go in as `0`
// and come out as `0.0`, because the fields are floating point. They are string literals, so they
// join the pieces of JSON around them.
#define VP R"("viewport":{"x":0,"y":-10,"zoom":1.25,"w":1280,"h":800})"
#define VP_OUT R"("viewport":{"x":0.0,"y":-10.0,"zoom":1.25,"w":1280.0,"h":800.0})"

// `viewport` is the one key given in every row; the rest fall back to defaults. `focused` keeps
// null and the empty string apart, and a missing one is written as null. A null `composer` is read
// as no composer and left out.
TEST(SessionJson, ReadsAndWritesBack) {
    test::check_cases<Session>({
        {"{" VP "}", R"({"page":"","selection":[],"focused":null,)" VP_OUT R"(,"tool":"","at":""})"},
        {R"({"focused":null,)" VP "}", R"({"page":"","selection":[],"focused":null,)" VP_OUT R"(,"tool":"","at":""})"},
        {R"({"focused":"",)" VP "}", R"({"page":"","selection":[],"focused":"",)" VP_OUT R"(,"tool":"","at":""})"},
        {R"({"composer":null,)" VP "}", R"({"page":"","selection":[],"focused":null,)" VP_OUT R"(,"tool":"","at":""})"},
        // keys out of order, unknown keys (edit, pick) dropped, composer sorted at every depth
        {R"({"composer":{"text":"hi","nodes":["b"],"pins":{"z":1,"a":2}},"at":"2024-05-01T10:00:00.000Z","tool":"select",)"
         R"("edit":{"node":"hero"},"pick":{"x":1},)" VP R"(,"focused":"hero","selection":["hero","card"],"page":"p2"})",
         R"({"page":"p2","selection":["hero","card"],"focused":"hero",)" VP_OUT
         R"(,"tool":"select","at":"2024-05-01T10:00:00.000Z","composer":{"nodes":["b"],"pins":{"a":2,"z":1},"text":"hi"}})"},
        {R"({"composer":"just text",)" VP "}",
         R"({"page":"","selection":[],"focused":null,)" VP_OUT R"(,"tool":"","at":"","composer":"just text"})"},
    });
}

// Missing keys inside `viewport` are reported in field order, so `{}` names `x`, while a viewport
// lacking just `zoom` names that.
TEST(SessionJson, RefusesWrongShapes) {
    test::check_cases<Session>({
        {"{}", "error: missing field `viewport`"},
        {R"({"page":"p1","tool":"select"})", "error: missing field `viewport`"},
        {R"({"viewport":{"x":0,"y":0,"w":1,"h":1}})", "error: missing field `zoom`"},
        {R"({"viewport":{}})", "error: missing field `x`"},
        {R"({"viewport":null})", "error: invalid type: null, expected struct Viewport"},
        {R"({"page":null,)" VP "}", "error: invalid type: null, expected a string"},
        {R"({"selection":null,)" VP "}", "error: invalid type: null, expected a sequence"},
        {R"({"selection":[1],)" VP "}", "error: invalid type: integer `1`, expected a string"},
        {R"({"focused":3,)" VP "}", "error: invalid type: integer `3`, expected a string"},
        {R"({"viewport":{"x":"0","y":0,"zoom":1,"w":1,"h":1}})", "error: invalid type: string \"0\", expected f64"},
        {"7", "error: invalid type: integer `7`, expected struct Session"},
    });
}

// The composer guard may hand back a null composer; it is written, as null.
TEST(SessionJson, HeldNullComposerIsWrittenPretty) {
    Session s;
    // The order is x, y, zoom, w, h, as the expected file below shows.
    s.viewport = {1, 2, 0.5, 3, 4};
    s.selection = {"a"};
    // Reading `"composer":null` would leave the composer unset, so the held null has to be
    // assigned directly.
    s.composer = Json(nullptr);
    test::TempDir t;
    ASSERT_TRUE(write_json(t / "session.json", to_json(s)).ok());
    EXPECT_EQ(test::read_file(t / "session.json"),
              "{\n"
              "  \"page\": \"\",\n"
              "  \"selection\": [\n"
              "    \"a\"\n"
              "  ],\n"
              "  \"focused\": null,\n"
              "  \"viewport\": {\n"
              "    \"x\": 1.0,\n"
              "    \"y\": 2.0,\n"
              "    \"zoom\": 0.5,\n"
              "    \"w\": 3.0,\n"
              "    \"h\": 4.0\n"
              "  },\n"
              "  \"tool\": \"\",\n"
              "  \"at\": \"\",\n"
              "  \"composer\": null\n"
              "}\n");
}

}  // namespace
}  // namespace tovrin

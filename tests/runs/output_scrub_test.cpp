// Keys in a run's output lines: text deltas read by the quick reader or by the parser, lines
// with nothing to hide passed on byte for byte.

#include <gtest/gtest.h>

#include "runs/run_line.hpp"

namespace tovrin::runs {
namespace {

const std::string H = "[key hidden]";
const std::string kKey = "sk-ant-api03-Q7vXw2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI";
// The longest stretch of the key after its prefix that may show (an unfinished start).
constexpr std::size_t kShown = 5;

std::optional<agents::RunProvider> provider(std::vector<std::string> secrets = {}) {
    agents::RunProvider p;
    p.secrets = std::move(secrets);
    return p;
}

// A text delta as Claude Code writes it; `text` is written into the line as it is (JSON).
std::string delta(const std::string& text, int index = 0) {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","index":)" + std::to_string(index) +
           R"(,"delta":{"type":"text_delta","text":")" + text +
           R"("}},"session_id":"s-1","parent_tool_use_id":null,"uuid":"0b1c2d3e-4f50"})";
}

// A string as a JSON string's inside.
std::string quoted(const std::string& s) {
    std::string q = Json(s).dump();
    return q.substr(1, q.size() - 2);
}

// The delta strings of a line as the interface reads them, joined.
std::string delta_text(const std::string& line) {
    Json v = Json::parse(line);
    std::string out;
    for (const char* k : {"text", "partial_json", "thinking"})
        if (v["event"]["delta"].contains(k) && v["event"]["delta"][k].is_string()) out += v["event"]["delta"][k];
    return out;
}

void expect_no_stretch_of(const std::string& secret, const std::string& shown, std::size_t from = 7) {
    for (std::size_t i = from; i + kShown + 1 <= secret.size(); ++i)
        EXPECT_EQ(shown.find(secret.substr(i, kShown + 1)), std::string::npos) << shown;
}

TEST(OutputScrub, LinesWithNothingToHideComeOutByteForByte) {
    const std::vector<std::string> lines = {
        delta("Here is a piece of the answer."),
        delta(R"(escapes stay as written: \u00e9 \/ \" \\ \n \t \ud83d\ude00)"),
        delta("sk-ant-short and Bearer short"),
        R"({ "type" : "stream_event" , "event" : { "type" : "content_block_delta" , "index" : 0 , "delta" : { "type" : "text_delta" , "text" : "spaced" } } })",
        R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"m","content":[]}}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"plain"}]}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":"no index","n":1e2}}})",
        R"({"type":"stream_event", not json at all)",
        "{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"text\":\"\xff\"}}}",
        "plain text",
    };
    for (const auto& l : lines) EXPECT_EQ(OutputScrub(provider()).pass(l), l);
}

// The key split between two delta lines at every place: neither line shows it, and both stay
// lines the interface can read.
TEST(OutputScrub, AKeySplitBetweenTwoDeltasAtEveryOffset) {
    const std::string text = "the key " + kKey + " works";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        OutputScrub scrub(provider());
        std::string a = scrub.pass(delta(quoted(text.substr(0, cut))));
        std::string b = scrub.pass(delta(quoted(text.substr(cut))));
        std::string shown = delta_text(a) + delta_text(b);
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_NE(shown.find(H), std::string::npos) << shown;
        EXPECT_EQ(shown.substr(0, 8), "the key ") << shown;
        EXPECT_EQ(shown.substr(shown.size() - 6), " works") << shown;
        expect_no_stretch_of(kKey, shown);
    }
}

// Escapes are read as the parser reads them: a key written with escapes, or split by one, or a
// saved secret with an escaped line break in it, is hidden.
TEST(OutputScrub, KeysBehindJsonEscapes) {
    const std::string saved = "Zq9vL2mX7rT4pW8nK3sQ", slashed = "Yp8u/K1lW6qS3+aB0c",
                      emoji = "Xo7t\xF0\x9F\x98\x80J0kV5pR2";
    struct Case {
        std::vector<std::string> texts;  // written into successive delta lines as they are
        std::string secret;
    };
    const std::vector<Case> cases = {
        {{R"(key \u0073k-ant-api03-Q7vXw2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI ok)"}, kKey},
        {{R"(key \u0073k-ant-api03-Q7v)", R"(Xw2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI ok)"}, kKey},
        {{R"(key sk-ant-api03-Q7v)", R"(\u0058w2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI ok)"}, kKey},
        {{R"(key sk-ant-api03-Q7vXw2LpR9tYzK4mN8b\u0043\u0031dF6gH3jS5aE0uI ok)"}, kKey},
        {{R"(\"Yp8u\/K1lW6qS3+aB0c\")"}, slashed},
        {{R"(a Xo7t\ud83d\ude00J0kV5pR2 b)"}, emoji},
        {{R"(echo Zq9vL2mX7r\nT4pW8nK3sQ done)"}, saved},
        {{R"(echo Zq9vL2mX7r\r)", R"(\nT4pW8nK3sQ done)"}, saved},
    };
    for (const auto& c : cases) {
        OutputScrub scrub(provider({saved, slashed, emoji}));
        std::string shown;
        for (const auto& t : c.texts) {
            std::string out = scrub.pass(delta(t));
            shown += delta_text(out);
            EXPECT_EQ(out.find(c.secret.substr(c.secret.size() - 8)), std::string::npos) << out;
        }
        EXPECT_NE(shown.find(H), std::string::npos) << c.texts[0];
        expect_no_stretch_of(c.secret, shown, c.secret == kKey ? 7 : 0);
    }
}

// The first half of the key in an ordinary delta, the second in a line of another shape: the
// line is read by the parser, as the interface will read it, and the key's second half is
// hidden wherever the parser finds the text.
TEST(OutputScrub, DeltasOfUnusualShapesAreReadAsTheParserReadsThem) {
    const std::string first = kKey.substr(0, 20), second = kKey.substr(20);
    const std::string ev = R"("type":"content_block_delta","index":0)";
    const std::vector<std::string> seconds = {
        // Members in another order, with more of them.
        R"({"event":{"delta":{"text":")" + second + R"(","type":"text_delta","x":true},"extra":null,"index":0,"type":"content_block_delta"},"type":"stream_event"})",
        // White space between every token.
        "{ \"type\" : \"stream_event\" ,\n \"event\" : { " + ev + " ,\t\"delta\" : { \"text\" : \"" + second + "\" } } }\r",
        // Values the quick reader leaves to the parser.
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"type":"text_delta","text":")" + second + R"(","citations":[{"a":1}]}}})",
        R"({"type":"stream_event","message":{"id":"m"},"event":{)" + ev + R"(,"delta":{"text":")" + second + R"("}}})",
        R"({"type":"stream_event","n":1.5e3,"event":{)" + ev + R"(,"delta":{"text":")" + second + R"("}}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0.0,"delta":{"text":")" + second + R"("}}})",
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"text":")" + second + R"(\ud83d\ude00"}}})",
        // Named twice: the parser keeps the last.
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"text":"harmless","text":")" + second + R"("}}})",
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"text":"x"}},"event":{)" + ev + R"(,"delta":{"text":")" + second + R"("}}})",
        // An escaped member name.
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"te\u0078t":")" + second + R"("}}})",
        // The line's type written with escapes: the interface still reads a stream event.
        R"({"type":"stream\u005fevent","event":{)" + ev + R"(,"delta":{"text":")" + second + R"("}}})",
        R"({"type":"\u0073tream_event","event":{"type":"content_block_\u0064elta","index":0,"delta":{"text":")" + second + R"("}}})",
        // The other strings a delta carries text in.
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"type":"thinking_delta","thinking":")" + second + R"("}}})",
        R"({"type":"stream_event","event":{)" + ev + R"(,"delta":{"type":"input_json_delta","partial_json":")" + second + R"("}}})",
    };
    for (const auto& line : seconds) {
        OutputScrub scrub(provider());
        std::string a = scrub.pass(delta("the key " + first));
        // A delta of another block in between does not end the key.
        std::string other = scrub.pass(delta("elsewhere", 1));
        EXPECT_EQ(other, delta("elsewhere", 1));
        std::string b = scrub.pass(line);
        EXPECT_EQ(b.find(second.substr(0, 8)), std::string::npos) << b;
        std::string shown = delta_text(a) + delta_text(b);
        EXPECT_EQ(shown.substr(0, 8), "the key ") << line;
        EXPECT_NE(delta_text(b).find(H), std::string::npos) << b;
        expect_no_stretch_of(kKey, shown);
    }
}

// Both halves of a key in lines whose type is written with an escape.
TEST(OutputScrub, AKeySplitBetweenTwoDeltasWithEscapedTypes) {
    auto escaped = [](const std::string& text) {
        std::string l = delta(text);
        return l.replace(l.find("stream_event"), 12, R"(stream\u005fevent)");
    };
    OutputScrub scrub(provider());
    std::string a = scrub.pass(escaped("the key " + kKey.substr(0, 20)));
    std::string b = scrub.pass(escaped(kKey.substr(20) + " works"));
    std::string shown = delta_text(a) + delta_text(b);
    EXPECT_NE(shown.find(H), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 6), " works") << shown;
    expect_no_stretch_of(kKey, shown);
}

// A line the parser refuses still has its keys hidden, as text.
TEST(OutputScrub, LinesThatAreNotJsonAreScrubbedAsText) {
    OutputScrub scrub(provider());
    EXPECT_EQ(scrub.pass(R"({"type":"stream_event","event":{"text":")" + kKey + R"(" broken)"),
              R"({"type":"stream_event","event":{"text":")" + H + R"(" broken)");
}

}  // namespace
}  // namespace tovrin::runs

#include "agents/scrub.hpp"

#include <gtest/gtest.h>

#include "agents/provider_run.hpp"

namespace tovrin::agents {
namespace {

const std::string H = "[key hidden]";

TEST(Scrub, EveryKeyShape) {
    struct Case {
        std::string in, out;
    };
    const std::string tok40(40, 'T');
    const std::vector<Case> cases = {
        {"plain text, nothing to hide: sk-", "plain text, nothing to hide: sk-"},
        {"\u00e9t\u00e9 bearer", "\u00e9t\u00e9 bearer"},
        // Anthropic: 8 characters after the prefix are enough, 7 are not.
        {"key sk-ant-abcdefgh end", "key " + H + " end"},
        {"key sk-ant-abcdefg end", "key sk-ant-abcdefg end"},
        {"\"sk-ant-api03-AbC_dEf-123\",", "\"" + H + "\","},
        // OpenRouter.
        {"sk-or-v1-0123abcd", H},
        {"sk-or-v1-0", "sk-or-v1-0"},
        // The generic prefix needs 20; it may sit inside a longer word.
        {"task-management-for-everyone here", "ta" + H + " here"},
        {"sk-0123456789abcdefghi!", "sk-0123456789abcdefghi!"},
        {"sk-0123456789abcdefghij!", H + "!"},
        // A short run after a prefix does not hide the next prefix inside it.
        {"sk-sk-ant-abcdefgh", "sk-" + H},
        // Bearer tokens of 16 or more, any letter case, after white space.
        {"Authorization: Bearer " + tok40, "Authorization: " + H},
        {"Authorization: Bearer " + std::string(15, 'T'), "Authorization: Bearer " + std::string(15, 'T')},
        {"authorization: BEARER\t\t" + std::string(16, 'a'), "authorization: " + H},
        {"bearer\u00a0" + std::string(16, 'a'), H},
        {"Xbearer " + tok40, "Xbearer " + tok40},
        {"_bearer " + tok40, "_bearer " + tok40},
        {"-bearer " + tok40, "-" + H},
        {"bearer" + tok40, "bearer" + tok40},
        {"bearer a.b/c+d=e_f~g-hijklmn, ok", H + ", ok"},
        // Bedrock: the base64 class, case-sensitive prefix.
        {"ABSK" + std::string(19, 'Q') + "+/=x", H},
        {"ABSK" + std::string(19, 'Q') + " tail", "ABSK" + std::string(19, 'Q') + " tail"},
        {"absk" + std::string(30, 'Q'), "absk" + std::string(30, 'Q')},
    };
    for (const auto& c : cases) EXPECT_EQ(scrub_line(c.in, {}), c.out) << c.in;
}

TEST(Scrub, SavedSecretsOfSixBytesOrMore) {
    struct Case {
        std::vector<std::string> secrets;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {{"abcde"}, "xabcdex", "xabcdex"},
        {{"abcdef"}, "xabcdefx and abcdef", "x" + H + "x and " + H},
        {{"abcdefabcdef"}, "abcdefabcdefabcdef", H + "abcdef"},
        // The earlier secret goes first; a later one inside it is then gone.
        {{"longsecret", "secret"}, "longsecret secret", H + " " + H},
        {{"secret", "longsecret"}, "longsecret", "long" + H},
        // Replacement text never becomes a key shape of its own.
        {{"my-own-token"}, "Bearer my-own-token", "Bearer " + H},
    };
    for (const auto& c : cases) {
        RunProvider rp;
        rp.secrets = c.secrets;
        EXPECT_EQ(rp.scrub(c.in), c.out) << c.in;
    }
}

TEST(Scrub, ReplaceRuns) {
    EXPECT_EQ(replace_runs("aXYZ123 XYZ12", "XYZ", CharClass::Key, 3), "a[key hidden] XYZ12");
    EXPECT_EQ(replace_runs("XYZ", "XYZ", CharClass::Key, 0), H);
    EXPECT_EQ(replace_runs("p=a/b+c p-a", "p", CharClass::Base64, 5), H + " p-a");
}

// Feeds the pieces through one stream scrubber and answers what comes out of each.
std::vector<std::string> stream(Scrubber s, const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    for (const auto& p : pieces) out.push_back(s.next(p));
    return out;
}

TEST(StreamScrub, KeysSplitAcrossLines) {
    struct Case {
        std::vector<std::string> secrets;
        std::vector<std::string> in, out;
    };
    const std::string ant = "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    const std::string saved = "Zq9vL2mX7rT4pW8nK3s";
    const std::vector<Case> cases = {
        // Lines without keys pass unchanged, also when they end in a prefix-like word.
        {{}, {"first line", "second: risk", "end"}, {"first line", "second: risk", "end"}},
        {{}, {"", "x"}, {"", "x"}},
        // A whole key on one line.
        {{}, {"the key " + ant + " ok"}, {"the key " + H + " ok"}},
        // Split inside the key body: both halves go.
        {{}, {"the key " + ant.substr(0, 20), ant.substr(20) + " ok"}, {"the key " + H, H + " ok"}},
        // Split inside the prefix: the prefix's start may show, the key does not.
        {{}, {"key: sk-an", ant.substr(5) + "\"}"}, {"key: sk-an", H + "\"}"}},
        // Split over three lines.
        {{}, {ant.substr(0, 16), ant.substr(16, 16), ant.substr(32)}, {H, H, H}},
        // A bearer token that the stream splits after the gap.
        {{}, {"Authorization: Bearer ", std::string(40, 't'), "\", done"}, {"Authorization: Bearer ", H, "\", done"}},
        // Nothing tells a key's continuation from a new word: after a line that ends inside a
        // key, the next line's leading run of key characters goes too.
        {{}, {"key " + ant, "done, next"}, {"key " + H, H + ", next"}},
        // A saved secret split in two.
        {{saved}, {"echo " + saved.substr(0, 8), saved.substr(8) + " more"}, {"echo " + H, H + " more"}},
        // A short unfinished run at the end is shown, and its continuation hidden.
        {{}, {"x sk-ant-ab", "cdefghijkl y"}, {"x sk-ant-ab", H + " y"}},
        // A "bearer" inside a token already hidden starts no token of its own: the next piece is
        // searched as the whole stream would be, not from that inner word.
        {{},
         {"Authorization: bearer abcdefghijklmnopqrst-Bearer\tZq9vL2", "secr"},
         {"Authorization: " + H + "\tZq9vL2", "secr"}},
        // Bedrock key split.
        {{}, {"ABSK" + std::string(12, 'Q'), std::string(30, 'R') + " z"}, {H, H + " z"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stream(Scrubber(c.secrets), c.in), c.out) << c.in[0];
    }
}

TEST(StreamScrub, LinesThatEndOutsideAKeyComeOutAsOnTheirOwn) {
    const std::vector<std::string> lines = {
        "Authorization: Bearer " + std::string(40, 'T') + "\"",
        "task-management-for-everyone",
        "{\"k\":\"sk-or-v1-0123abcd\"}",
        "ABSK" + std::string(25, 'Q') + ".",
        "nothing here",
        "a secret-value in the middle",
    };
    Scrubber s({"secret-value"});
    for (const auto& l : lines) {
        std::string one = scrub_line(l, {"secret-value"});
        EXPECT_EQ(s.next(l), one) << l;
    }
    // Streams are independent.
    Scrubber a, b;
    EXPECT_EQ(a.next("sk-ant-api03-abcdefgh"), H);
    EXPECT_EQ(b.next("ijklmnop"), "ijklmnop");
    EXPECT_EQ(a.next("ijklmnop"), H);
}


// A key of each kind inside a line, the line split in two at every offset: the key never shows
// (no stretch of it as long as the shortest unfinished start that is hidden), the text around it
// does.
TEST(StreamScrub, AKeySplitInTwoAtEveryOffsetNeverShows) {
    struct Case {
        std::vector<std::string> secrets;
        std::string key;
        std::size_t prefix;  // bytes of the key that may show on their own
        std::size_t shown;   // the longest stretch of the rest that may show (an unfinished start)
    };
    const std::vector<Case> cases = {
        {{}, "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789", 7, 5},
        {{}, "sk-or-v1-0123456789abcdef0123456789abcdef", 6, 5},
        {{}, "sk-proj-0123456789abcdefghijklmnop", 3, 9},
        {{}, "ABSK" + std::string(24, 'Q') + "+/=", 4, 9},
        {{}, "Bearer " + std::string(24, 't') + ".x", 7, 7},
        {{"Zq9vL2mX7rT4pW8nK3s"}, "Zq9vL2mX7rT4pW8nK3s", 0, 5},
        // A saved secret with its own line break is still found.
        {{"Zq9vL2mX7rT4pW8nK3s"}, "Zq9vL2mX7\r\nrT4pW8nK3s", 0, 5},
    };
    for (const auto& c : cases) {
        const std::string line = "the key: " + c.key + " is set";
        const std::string rest = c.key.substr(c.prefix);
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            Scrubber s(c.secrets);
            std::string out = s.next(line.substr(0, cut));
            out += s.next(line.substr(cut));
            SCOPED_TRACE(c.key + " cut at " + std::to_string(cut));
            EXPECT_NE(out.find(H), std::string::npos) << out;
            EXPECT_EQ(out.substr(0, 9), "the key: ") << out;
            EXPECT_EQ(out.substr(out.size() - 7), " is set") << out;
            for (std::size_t i = 0; i + c.shown + 1 <= rest.size(); ++i) {
                std::string stretch = rest.substr(i, c.shown + 1);
                if (stretch.find_first_of("\r\n") != std::string::npos) continue;
                EXPECT_EQ(out.find(stretch), std::string::npos) << stretch << " in " << out;
            }
        }
    }
}

TEST(StreamScrub, KeysAtTheEdgesOfTheStreamAndManyAtOnce) {
    struct Case {
        std::vector<std::string> secrets;
        std::vector<std::string> in, out;
    };
    const std::string ant = "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    // More saved secrets than first bytes the fast search compares at once, and fewer.
    std::vector<std::string> many, few = {"Zq9vL2mX7rT4", "Yp8uK1lW6qS3"};
    std::string all_many, hidden_many;
    for (char c = 'a'; c <= 'z'; ++c) {
        many.push_back(std::string(1, c) + "Q7vXw2LpR9" + std::string(1, c));
        all_many += many.back() + " ";
        hidden_many += H + " ";
    }
    const std::vector<Case> cases = {
        {{}, {ant}, {H}},
        {{}, {ant + " then"}, {H + " then"}},
        {{}, {"", ant, ""}, {"", H, ""}},
        {{}, {"x", ant}, {"x", H}},
        // A key that ends one piece and one that starts the next run together: both go.
        {{}, {"a " + ant, ant + " b"}, {"a " + H, H + " b"}},
        // An unfinished start shorter than the shortest hidden one shows; the rest does not.
        {{}, {"sk-ant-api03", "-Ab", "CdEfGh"}, {"sk-ant-api03", H, H}},
        {many, {all_many}, {hidden_many}},
        {many, {all_many.substr(0, 40), all_many.substr(40)}, {}},
        {few, {"Zq9vL2mX7rT4 and Yp8uK1lW6qS3 and again Zq9vL2mX7rT4, long enough for a block"},
         {H + " and " + H + " and again " + H + ", long enough for a block"}},
        {few, {"and again Zq9vL2", "mX7rT4 and Yp8", "uK1lW6qS3"}, {"and again " + H, H + " and Yp8", H}},
    };
    for (const auto& c : cases) {
        auto got = stream(Scrubber(c.secrets), c.in);
        if (c.out.empty()) {
            // Split at an arbitrary place: nothing of any secret shows.
            std::string joined;
            for (const auto& g : got) joined += g;
            for (const auto& secret : c.secrets) EXPECT_EQ(joined.find(secret.substr(1, 6)), std::string::npos) << joined;
            continue;
        }
        EXPECT_EQ(got, c.out) << c.in[0];
    }
}

// Bytes that are not UTF-8 pass as they are; keys next to them and a white space character cut
// between two pieces are still found.
TEST(StreamScrub, TextThatIsNotUtf8) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const std::string tok(24, 't');
    const std::vector<Case> cases = {
        {{"\xff\xfe\x80 plain \xc3"}, {"\xff\xfe\x80 plain \xc3"}},
        {{"\xff sk-ant-abcdefghij \xc2"}, {"\xff " + H + " \xc2"}},
        {{"\xffsk-ant-abcdefghij\xfe"}, {"\xff" + H + "\xfe"}},
        // "bearer", then a no-break space or an en quad cut between two pieces, then the token.
        {{"Authorization: Bearer\xc2", "\xa0" + tok + " ok"}, {"Authorization: Bearer\xc2", H + " ok"}},
        {{"Authorization: Bearer \xe2\x80", "\x80" + tok}, {"Authorization: Bearer \xe2\x80", H}},
    };
    for (const auto& c : cases) EXPECT_EQ(stream(Scrubber(), c.in), c.out) << c.in[0];
}

}  // namespace
}  // namespace tovrin::agents

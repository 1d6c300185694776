// Hiding keys in agents' output before it reaches the interface: every key value the
// application knows (saved secrets and the key variables of its environment) and anything
// shaped like a provider key become "[key hidden]".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin::agents {

inline constexpr std::string_view kKeyHidden = "[key hidden]";

// The vendors' published key prefixes (matched exactly, case-sensitively).
struct KeyPrefixes {
    std::string_view anthropic = "sk-ant-";  // Anthropic API keys
    std::string_view openrouter = "sk-or-";  // OpenRouter keys
    std::string_view generic = "sk-";        // generic secret keys
    std::string_view bedrock = "ABSK";       // Amazon Bedrock API keys
};
inline constexpr KeyPrefixes kKeyPrefixes{};

enum class CharClass {
    Key,     // letters, digits, "-", "_"
    Base64,  // letters, digits, "+", "/", "="
};

// Every "prefix followed by at least `min_run` characters of the class" replaced, prefix and
// whole run together.
std::string replace_runs(std::string_view text, std::string_view prefix, CharClass cls, std::size_t min_run);

// One line with every saved secret (6 bytes or longer) and every key shape replaced.
std::string scrub_line(std::string_view line, const std::vector<std::string>& secrets);

// The saved secrets a scrubber hides, ready for searching: the values of 6 bytes or more in the
// order given, and an index of the bytes they start with. Built once and shared by the
// scrubbers of one run.
class ScrubKeys {
public:
    explicit ScrubKeys(const std::vector<std::string>& secrets);

    const std::vector<std::string>& values() const { return values_; }
    // The values that start with byte `c`, as indexes into values().
    const std::vector<std::uint16_t>& starting_with(unsigned char c) const { return first_[c]; }
    // The distinct first bytes of the values.
    const std::vector<unsigned char>& first_bytes() const { return first_bytes_; }
    // The bytes where a key may start or a shape's prefix shows: "-", "K", "b", "B" and the
    // first bytes of the values.
    const std::array<bool, 256>& marks() const { return marks_; }

private:
    std::vector<std::string> values_;
    std::array<std::vector<std::uint16_t>, 256> first_;
    std::vector<unsigned char> first_bytes_;
    std::array<bool, 256> marks_{};
};

// Scrubs one stream of output piece by piece (line by line, or text delta by text delta) and
// also hides a key that the stream splits across pieces: it keeps the end of the text before
// each piece where a key could still be going on (a key prefix or its start, a run of key
// characters after a prefix, the start of a saved secret, "bearer" and its token; at most
// kWindow bytes), hides the continuation of a key that began in an earlier piece, and hides the
// unfinished start of a key that runs into the end of a piece. Pieces are joined without a
// separator, so after a piece that ends inside a key the next piece's leading run of key
// characters is hidden too (nothing tells a continuation from a new word). One Scrubber per
// stream; a piece that does not meet a key at either end comes out as scrub_line gives it.
class Scrubber {
public:
    explicit Scrubber(std::vector<std::string> secrets = {});
    explicit Scrubber(std::shared_ptr<const ScrubKeys> keys);

    // The piece with keys hidden; pieces must be given in stream order.
    std::string next(std::string_view piece);
    // The same, for callers that keep the piece when nothing in it is hidden: false when the
    // piece is shown as it is (`out` untouched), true when `out` now holds what is shown.
    bool pass(std::string_view piece, std::string& out);

    // The most of the stream before a piece that is looked at.
    static constexpr std::size_t kWindow = 4096;
    // The shortest unfinished key start hidden at the end of a piece (characters after the
    // prefix, or of a saved secret).
    static constexpr std::size_t kOpenMin = 6;

private:
    std::shared_ptr<const ScrubKeys> keys_;
    std::string carry_;  // the end of the earlier text a key could still run on from
    std::string text_;   // carry_ and the piece, when there is a carry
    int last_ = -1;      // the stream's last byte so far (-1 before the first)
};

// True for the name of a variable that holds a key: it names an API key, a token, a secret, a
// password, an access key or a private key ("ANTHROPIC_API_KEY", "AWS_BEARER_TOKEN_BEDROCK").
bool is_key_variable(std::string_view name);

// The values of the key variables in `env` that are long enough to hide (8 bytes or more).
std::vector<std::string> env_key_values(const std::vector<std::pair<std::string, std::string>>& env);

// Saved secret values this process has read from or written to the keychain; they stay known
// for the rest of the process, so output that shows one is scrubbed wherever it comes from.
void learn_secrets(const std::vector<std::string>& values);

// Every key value the application can hand to an agent: the saved secrets it has seen and the
// key variables of its own environment (as it is now), without repeats.
std::vector<std::string> known_secrets();

// Text of many lines (standard error read whole) with keys hidden, a key split across two lines
// included.
std::string scrub_lines(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tovrin::agents

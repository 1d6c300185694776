// Hiding keys in agents' output before it reaches the interface: every key value the
// application knows (saved secrets and the key variables of its environment) and anything
// shaped like a provider key become "[key hidden]".
#pragma once

#include <cstddef>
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

// Scrubs one stream of output piece by piece (line by line, or text delta by text delta) and
// also hides a key that the stream splits across pieces: it keeps a window of the text before
// each piece, hides the continuation of a key that began in an earlier piece, and hides the
// unfinished start of a key that runs into the end of a piece. Pieces are joined without a
// separator, so after a piece that ends inside a key the next piece's leading run of key
// characters is hidden too (nothing tells a continuation from a new word). One Scrubber per
// stream; a piece that does not meet a key at either end comes out as scrub_line gives it.
class Scrubber {
public:
    explicit Scrubber(std::vector<std::string> secrets = {});

    // The piece with keys hidden; pieces must be given in stream order.
    std::string next(std::string_view piece);

    // How much of the stream before a piece is looked at.
    static constexpr std::size_t kWindow = 4096;
    // The shortest unfinished key start hidden at the end of a piece (characters after the
    // prefix, or of a saved secret).
    static constexpr std::size_t kOpenMin = 6;

private:
    std::vector<std::string> secrets_;
    std::string window_;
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

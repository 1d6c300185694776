#include "agents/scrub.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/text.hpp"

extern char** environ;

namespace tovrin::agents {

namespace {

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool in_class(unsigned char c, CharClass cls) {
    if (alnum(c)) return true;
    if (cls == CharClass::Key) return c == '-' || c == '_';
    return c == '+' || c == '/' || c == '=';
}

bool token_char(unsigned char c) {
    return alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
}

bool word_char(unsigned char c) { return alnum(c) || c == '_'; }

// A stretch of text to hide. `open`: it runs into the end of the text and may go on in the
// next piece of a stream.
struct Span {
    std::size_t begin, end;
    bool open;
};

// With `open_min` 0 only whole matches count; otherwise a run that reaches the end of the text
// with at least `open_min` characters counts as an unfinished match.
std::vector<Span> run_spans(std::string_view text, std::string_view prefix, CharClass cls, std::size_t min_run,
                            std::size_t open_min) {
    std::vector<Span> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t p = text.find(prefix, pos);
        if (p == std::string_view::npos) break;
        std::size_t start = p + prefix.size(), r = start;
        while (r < text.size() && in_class(static_cast<unsigned char>(text[r]), cls)) ++r;
        bool at_end = r == text.size();
        if (r - start >= min_run || (open_min && at_end && r - start >= open_min)) {
            out.push_back({p, r, at_end});
            pos = r;
        } else {
            pos = start;
        }
    }
    return out;
}

// "bearer" (any letter case) at a word start, white space, then a token of 16 or more.
std::vector<Span> bearer_spans(std::string_view text, std::size_t open_min) {
    constexpr std::size_t kMinToken = 16;
    std::vector<Span> out;
    const std::string low = to_lower_ascii(text);
    std::size_t pos = 0;
    for (;;) {
        std::size_t p = low.find("bearer", pos);
        if (p == std::string::npos) break;
        bool boundary = p == 0 || !word_char(static_cast<unsigned char>(text[p - 1]));
        std::size_t gap = p + 6, tok = gap;
        while (std::size_t n = unicode_space_at(text, tok)) tok += n;
        std::size_t t = tok;
        while (t < text.size() && token_char(static_cast<unsigned char>(text[t]))) ++t;
        bool at_end = t == text.size();
        bool long_enough = t - tok >= kMinToken || (open_min && at_end && t - tok >= open_min);
        if (boundary && tok > gap && long_enough) {
            out.push_back({p, t, at_end});
            pos = t;
        } else {
            pos = p + 6;
        }
    }
    return out;
}

// Every place `secret` appears in `text`, line breaks (CR, LF) between its characters passed
// over: a terminal or a program that wraps a long key still shows it. With `open_min`, a match
// that runs into the end of the text with at least that many characters of the secret counts
// as an unfinished one.
std::vector<Span> secret_spans(std::string_view text, std::string_view secret, std::size_t open_min) {
    std::vector<Span> out;
    auto line_break = [](char c) { return c == '\r' || c == '\n'; };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t p = text.find(secret[0], pos);
        if (p == std::string_view::npos) break;
        std::size_t i = p, k = 0;
        while (i < text.size() && k < secret.size()) {
            if (text[i] == secret[k]) {
                ++i;
                ++k;
            } else if (line_break(text[i])) {
                ++i;
            } else {
                break;
            }
        }
        if (k == secret.size()) {
            out.push_back({p, i, i == text.size()});
            pos = i;
        } else if (open_min && i == text.size() && k >= open_min) {
            out.push_back({p, i, true});
            break;
        } else {
            pos = p + 1;
        }
    }
    return out;
}

std::string replace_spans(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    std::size_t pos = 0;
    for (const auto& s : spans) {
        out.append(text.substr(pos, s.begin - pos));
        out.append(kKeyHidden);
        pos = s.end;
    }
    out.append(text.substr(pos));
    return out;
}

constexpr std::size_t kMinSecret = 6;

struct Shape {
    std::string_view prefix;
    CharClass cls;
    std::size_t min_run;
};

// The key shapes after the saved secrets, in the order they apply; the bearer step comes
// after the first three.
constexpr Shape kShapesBeforeBearer[] = {
    {kKeyPrefixes.anthropic, CharClass::Key, 8},
    {kKeyPrefixes.openrouter, CharClass::Key, 8},
    {kKeyPrefixes.generic, CharClass::Key, 20},
};
constexpr Shape kShapesAfterBearer[] = {
    {kKeyPrefixes.bedrock, CharClass::Base64, 20},
};

// An unfinished match at the end of a piece counts from half a full one, and never under
// Scrubber::kOpenMin characters.
std::size_t open_min_for(std::size_t min_run) {
    return std::min(min_run, std::max(Scrubber::kOpenMin, min_run / 2));
}

}  // namespace

std::string replace_runs(std::string_view text, std::string_view prefix, CharClass cls, std::size_t min_run) {
    return replace_spans(text, run_spans(text, prefix, cls, min_run, 0));
}

std::string scrub_line(std::string_view line, const std::vector<std::string>& secrets) {
    std::string t(line);
    for (const auto& s : secrets)
        if (s.size() >= kMinSecret) t = replace_spans(t, secret_spans(t, s, 0));
    for (const auto& sh : kShapesBeforeBearer) t = replace_runs(t, sh.prefix, sh.cls, sh.min_run);
    t = replace_spans(t, bearer_spans(t, 0));
    for (const auto& sh : kShapesAfterBearer) t = replace_runs(t, sh.prefix, sh.cls, sh.min_run);
    return t;
}

bool is_key_variable(std::string_view name) {
    const std::string low = to_lower_ascii(name);
    for (std::string_view word : {"api_key", "apikey", "token", "secret", "password", "passwd", "access_key",
                                  "private_key", "auth_key", "credential"})
        if (low.find(word) != std::string::npos) return true;
    return false;
}

std::vector<std::string> env_key_values(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> out;
    for (const auto& [name, value] : env)
        if (value.size() >= 8 && is_key_variable(name)) out.push_back(value);
    return out;
}

namespace {
std::mutex g_book_mu;
std::set<std::string>& book() {
    static std::set<std::string> values;
    return values;
}
}  // namespace

void learn_secrets(const std::vector<std::string>& values) {
    std::lock_guard lk(g_book_mu);
    for (const auto& v : values)
        if (v.size() >= kMinSecret) book().insert(v);
}

std::vector<std::string> known_secrets() {
    std::vector<std::pair<std::string, std::string>> env;
    for (char** p = environ; p && *p; ++p) {
        std::string_view kv(*p);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos) env.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    std::set<std::string> all;
    for (auto& v : env_key_values(env)) all.insert(std::move(v));
    {
        std::lock_guard lk(g_book_mu);
        all.insert(book().begin(), book().end());
    }
    // Longer values first, so a secret that holds a shorter one is hidden whole.
    std::vector<std::string> out(all.begin(), all.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

std::string scrub_lines(std::string_view text, const std::vector<std::string>& secrets) {
    Scrubber s(secrets);
    std::string out;
    bool first = true;
    for (const auto& line : split(text, '\n')) {
        if (!first) out += '\n';
        out += s.next(line);
        first = false;
    }
    return out;
}

Scrubber::Scrubber(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

std::string Scrubber::next(std::string_view piece) {
    if (piece.empty()) return std::string();
    const std::string text = window_ + std::string(piece);
    const std::size_t off = window_.size();

    std::vector<Span> spans;
    auto add = [&](std::vector<Span> more) { spans.insert(spans.end(), more.begin(), more.end()); };
    for (const auto& s : secrets_)
        if (s.size() >= kMinSecret) add(secret_spans(text, s, std::min(kOpenMin, s.size() - 1)));
    for (const auto& sh : kShapesBeforeBearer) add(run_spans(text, sh.prefix, sh.cls, sh.min_run, open_min_for(sh.min_run)));
    add(bearer_spans(text, open_min_for(16)));
    for (const auto& sh : kShapesAfterBearer) add(run_spans(text, sh.prefix, sh.cls, sh.min_run, open_min_for(sh.min_run)));

    // Hide [0, lead) of the piece (a key that began before it) and [tail, end) (a key that
    // runs past its end); widen both until no match straddles either edge.
    std::size_t lead = off, tail = text.size();
    for (const auto& s : spans)
        if (s.open && s.end == text.size()) tail = std::min(tail, std::max(s.begin, off));
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& s : spans) {
            if (s.begin < lead && s.end > lead) lead = s.end, changed = true;
            if (s.begin < tail && s.end > tail) tail = std::max(s.begin, off), changed = true;
        }
        if (tail < lead) tail = lead;
    }

    window_ = text.size() > kWindow ? text.substr(text.size() - kWindow) : text;

    if (lead == off && tail == text.size()) return scrub_line(piece, secrets_);
    if (tail <= lead) return std::string(kKeyHidden);
    std::string out;
    if (lead > off) out.append(kKeyHidden);
    out += scrub_line(std::string_view(text).substr(lead, tail - lead), secrets_);
    if (tail < text.size()) out.append(kKeyHidden);
    return out;
}

}  // namespace tovrin::agents

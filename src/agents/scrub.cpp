#include "agents/scrub.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>

#include "core/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

ScrubKeys::ScrubKeys(const std::vector<std::string>& secrets) {
    for (const auto& v : secrets) {
        if (v.size() < kMinSecret || values_.size() >= 0xFFFF) continue;
        auto c = static_cast<unsigned char>(v[0]);
        if (first_[c].empty()) first_bytes_.push_back(c);
        first_[c].push_back(static_cast<std::uint16_t>(values_.size()));
        values_.push_back(v);
    }
    for (unsigned char c : {'-', 'K', 'b', 'B'}) marks_[c] = true;
    for (unsigned char c : first_bytes_) marks_[c] = true;
}

namespace {

bool ascii_lower_is(unsigned char c, char lower) { return (c | 0x20) == static_cast<unsigned char>(lower); }

// One forward pass over a stream's text (the kept end of the earlier text and the new piece)
// that answers two things without building anything:
//  - whether any key, whole or running into the end of the text, is in it at all (when none
//    is, and none was going on at the piece's start, the piece is shown as it is);
//  - from where the text must be kept for the next piece: the earliest start of anything that
//    runs into the end of the text and could go on in the next piece (a prefix or its start, a
//    prefix with its run of key characters, "bearer" or its start with its white space and
//    token and the character before it, a saved secret's start).
// Every place a key could start is looked at, found by the bytes that mark them: the "-" of
// "sk-", the "K" of "ABSK", "b" or "B" of "bearer", and the first bytes of the saved secrets.
class Probe {
public:
    // `before`: the byte the stream had before the text (-1 at its start).
    Probe(std::string_view text, int before, const ScrubKeys& keys)
        : t_(text), n_(text.size()), before_(before), keys_(keys), keep_(n_) {
        scan();
        // Prefix starts at the very end: "s", "sk"; "A", "AB", "ABS".
        if (n_ >= 1 && t_[n_ - 1] == 's') reach(n_ - 1);
        if (n_ >= 2 && t_.substr(n_ - 2) == "sk") reach(n_ - 2);
        for (std::size_t k = 3; k >= 1; --k)
            if (n_ >= k && t_.substr(n_ - k) == kKeyPrefixes.bedrock.substr(0, k)) reach(n_ - k);
    }

    bool any_key() const { return found_; }
    // Where the text to keep begins (the text's size when nothing need be kept).
    std::size_t keep_from() const { return keep_; }

private:
    void reach(std::size_t p) { keep_ = std::min(keep_, p); }

    void scan() {
        std::size_t i = 0;
#if defined(__SSE2__)
        const auto& firsts = keys_.first_bytes();
        if (firsts.size() <= 6) {
            const __m128i dash = _mm_set1_epi8('-'), kay = _mm_set1_epi8('K'), bee = _mm_set1_epi8('b'),
                          lower = _mm_set1_epi8(0x20);
            __m128i extra[6];
            for (std::size_t k = 0; k < firsts.size(); ++k) extra[k] = _mm_set1_epi8(static_cast<char>(firsts[k]));
            for (; i + 16 <= n_; i += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t_.data() + i));
                __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dash), _mm_cmpeq_epi8(v, kay)),
                                         _mm_cmpeq_epi8(_mm_or_si128(v, lower), bee));
                for (std::size_t k = 0; k < firsts.size(); ++k) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, extra[k]));
                unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
                while (bits) {
                    at(i + static_cast<std::size_t>(__builtin_ctz(bits)));
                    bits &= bits - 1;
                }
            }
        }
#endif
        for (; i < n_; ++i)
            if (keys_.marks()[static_cast<unsigned char>(t_[i])]) at(i);
    }

    // The quick tests of a marked byte are made here; what passes them is looked at in full.
    __attribute__((always_inline)) void at(std::size_t i) {
        const auto c = static_cast<unsigned char>(t_[i]);
        if (c == '-') {
            if (i >= 2 && t_[i - 2] == 's' && t_[i - 1] == 'k') sk(i - 2);
        } else if (c == 'K') {
            if (i >= 3 && t_[i - 1] == 'S' && t_.substr(i - 3, 4) == kKeyPrefixes.bedrock)
                run(i - 3, 4, CharClass::Base64, 20);
        } else if (c == 'b' || c == 'B') {
            if (i + 1 == n_ || ascii_lower_is(static_cast<unsigned char>(t_[i + 1]), 'e')) bearer(i);
        }
        if (!keys_.starting_with(c).empty()) secrets(i);
    }

    // A shape's run of `cls` characters after a prefix at `p` of `prefix_len` bytes; its end.
    __attribute__((noinline)) std::size_t run(std::size_t p, std::size_t prefix_len, CharClass cls, std::size_t min_run) {
        std::size_t start = p + prefix_len, r = start;
        while (r < n_ && in_class(static_cast<unsigned char>(t_[r]), cls)) ++r;
        counts(r - start, r == n_, min_run);
        if (r == n_) reach(p);
        return r;
    }

    void counts(std::size_t len, bool at_end, std::size_t min_run) {
        if (len >= min_run || (at_end && len >= open_min_for(min_run))) found_ = true;
    }

    // "sk-" at `p`: the generic shape, and the longer vendor prefixes that begin with it.
    __attribute__((noinline)) void sk(std::size_t p) {
        std::size_t r = run(p, kKeyPrefixes.generic.size(), CharClass::Key, 20);
        for (std::string_view prefix : {kKeyPrefixes.anthropic, kKeyPrefixes.openrouter}) {
            // The vendor prefixes are key characters, so their run ends where the generic one does.
            if (p + prefix.size() <= r && t_.substr(p, prefix.size()) == prefix)
                counts(r - p - prefix.size(), r == n_, 8);
        }
    }

    __attribute__((noinline)) void bearer(std::size_t p) {
        constexpr std::string_view word = "bearer";
        std::size_t have = std::min(word.size(), n_ - p);
        for (std::size_t k = 1; k < have; ++k)
            if (!ascii_lower_is(static_cast<unsigned char>(t_[p + k]), word[k])) return;
        const bool boundary = p == 0 ? before_ < 0 || !word_char(static_cast<unsigned char>(before_))
                                     : !word_char(static_cast<unsigned char>(t_[p - 1]));
        // Without a boundary the word never counts, here or with more text after it.
        if (!boundary) return;
        const std::size_t from = p == 0 ? 0 : p - 1;  // the character before decides the boundary
        if (have < word.size()) {
            reach(from);
            return;
        }
        std::size_t gap = p + word.size(), tok = gap;
        while (std::size_t k = unicode_space_at(t_, tok)) tok += k;
        std::size_t t = tok;
        while (t < n_ && token_char(static_cast<unsigned char>(t_[t]))) ++t;
        if (t == n_) {
            if (tok > gap || tok == n_) reach(from);
            if (tok > gap) counts(t - tok, true, 16);
        } else if (t - tok >= 16 && tok > gap) {
            found_ = true;
        } else if (t == tok && n_ - tok <= 2) {
            // The end may be the first bytes of a white space character cut off.
            bool cut = true;
            for (std::size_t k = tok; k < n_; ++k) cut = cut && static_cast<unsigned char>(t_[k]) >= 0x80;
            if (cut) reach(from);
        }
    }

    __attribute__((noinline)) void secrets(std::size_t p) {
        for (std::uint16_t idx : keys_.starting_with(static_cast<unsigned char>(t_[p]))) {
            const std::string& s = keys_.values()[idx];
            std::size_t i = p, k = 0;
            while (i < n_ && k < s.size()) {
                if (t_[i] == s[k]) {
                    ++i;
                    ++k;
                } else if (t_[i] == '\r' || t_[i] == '\n') {
                    ++i;
                } else {
                    break;
                }
            }
            if (k == s.size()) {
                found_ = true;
            } else if (i == n_) {
                reach(p);
                if (k >= std::min(Scrubber::kOpenMin, s.size() - 1)) found_ = true;
            }
        }
    }

    std::string_view t_;
    std::size_t n_;
    int before_;
    const ScrubKeys& keys_;
    std::size_t keep_;
    bool found_ = false;
};

bool starts_with_bearer(std::string_view s) {
    if (s.size() < 6) return false;
    for (std::size_t k = 0; k < 6; ++k)
        if (!ascii_lower_is(static_cast<unsigned char>(s[k]), "bearer"[k])) return false;
    return true;
}

// The whole scrub of one piece: every key shape and saved secret looked for in the kept text and
// the piece together, the continuation of a key that began before the piece and the unfinished
// start of one that runs past its end hidden, the rest as scrub_line gives it. `keep` (where the
// text to keep for the next piece begins) moves back to the start of any match it would cut:
// a match hides what lies inside it from the searches for the same shape, and the next piece
// must be searched as if the whole stream were.
std::string scrub_piece(std::string_view text, std::size_t off, const std::vector<std::string>& secrets,
                        std::size_t& keep) {
    std::string_view piece = text.substr(off);
    std::vector<Span> spans;
    auto add = [&](std::vector<Span> more) { spans.insert(spans.end(), more.begin(), more.end()); };
    for (const auto& s : secrets) add(secret_spans(text, s, std::min(Scrubber::kOpenMin, s.size() - 1)));
    for (const auto& sh : kShapesBeforeBearer) add(run_spans(text, sh.prefix, sh.cls, sh.min_run, open_min_for(sh.min_run)));
    add(bearer_spans(text, open_min_for(16)));
    for (const auto& sh : kShapesAfterBearer) add(run_spans(text, sh.prefix, sh.cls, sh.min_run, open_min_for(sh.min_run)));
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& s : spans)
            if (s.begin < keep && s.end > keep) keep = s.begin, moved = true;
    }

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

    if (lead == off && tail == text.size()) return scrub_line(piece, secrets);
    if (tail <= lead) return std::string(kKeyHidden);
    std::string out;
    if (lead > off) out.append(kKeyHidden);
    out += scrub_line(text.substr(lead, tail - lead), secrets);
    if (tail < text.size()) out.append(kKeyHidden);
    return out;
}

}  // namespace

Scrubber::Scrubber(std::vector<std::string> secrets) : keys_(std::make_shared<const ScrubKeys>(secrets)) {}

Scrubber::Scrubber(std::shared_ptr<const ScrubKeys> keys) : keys_(std::move(keys)) {}

std::string Scrubber::next(std::string_view piece) {
    std::string out;
    if (pass(piece, out)) return out;
    return std::string(piece);
}

bool Scrubber::pass(std::string_view piece, std::string& out) {
    if (piece.empty()) return false;
    std::string_view text = piece;
    std::size_t off = carry_.size();
    if (off > 0) {
        text_.assign(carry_);
        text_.append(piece);
        text = text_;
    }
    Probe probe(text, off > 0 ? -1 : last_, *keys_);
    // A word character just before the piece takes the word boundary from a "bearer" that opens
    // it, except for scrub_line, which sees the piece alone.
    const int before = off > 0 ? static_cast<unsigned char>(text[off - 1]) : last_;
    const bool whole = probe.any_key() || (before >= 0 && word_char(static_cast<unsigned char>(before)) &&
                                           starts_with_bearer(piece));
    bool changed = false;
    std::size_t keep = probe.keep_from();
    if (whole) {
        std::string_view all = text;
        std::string with_before;
        std::size_t shift = 0;
        if (off == 0 && last_ >= 0) {
            with_before = static_cast<char>(last_);
            with_before.append(piece);
            all = with_before;
            shift = off = 1;
        }
        std::size_t k = keep + shift;
        std::string shown = scrub_piece(all, off, keys_->values(), k);
        keep = k > shift ? k - shift : 0;
        if (shown != piece) {
            out = std::move(shown);
            changed = true;
        }
    }
    last_ = static_cast<unsigned char>(text.back());
    keep = std::max(keep, text.size() > kWindow ? text.size() - kWindow : std::size_t{0});
    carry_.assign(text.substr(keep));
    return changed;
}

}  // namespace tovrin::agents

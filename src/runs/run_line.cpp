/*
 * Checks the values a run is started with, writes the JSON lines sent to it and reported about it,
 * collects its error output, and hides secrets in what it prints. OutputScrub::pass takes a line
 * through two stages: deltas treats the strings inside streamed deltas, with one scrubber per
 * content block, and lines_ then treats the line as a whole. DeltaSkim reads the common delta line
 * without building a value, and what it refuses goes to the JSON parser. The scrubbers of the
 * blocks live on from line to line, so lines must be passed in the order they arrived.
 */
#include "runs/run_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "core/storage.hpp"
#include "core/json_scan.hpp"
#include "core/text.hpp"

namespace tovrin::runs {

// Takes 1 to 64 ASCII letters, digits or hyphens: "run-7" passes, while "a/b" and "a.b" fail, so
// an accepted id holds no path separator or dot.
Status validate_run_id(std::string_view id) {
    bool ok = !id.empty() && id.size() <= 64;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) ok = false;
    if (!ok) return fail("not a valid run id: " + quote_debug(id));
    return {};
}

// A value with a leading hyphen, such as "--help", could be taken for an option of its own on a
// command line. Absent and empty values pass, so a caller that needs one must check for it.
Status option_value(std::string_view what, const std::optional<std::string>& value) {
    if (value && !value->empty() && (*value)[0] == '-')
        return fail("not a valid " + std::string(what) + ": " + quote_debug(*value));
    return {};
}

// The text becomes one JSON string with its line breaks escaped, so the message stays on a single
// line.
std::string user_message_line(std::string_view text) {
    std::string encoded;
    try {
        // dump throws on text that is not valid UTF-8; the message is then built with an empty
        // text.
        encoded = Json(std::string(text)).dump();
    } catch (const Json::exception&) {
        encoded = "\"\"";
    }
    return R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":)" + encoded + "}]}}\n";
}

std::string turn_text(const model::TurnInput& turn) {
    std::vector<std::string> parts;
    if (!turn.text.empty()) parts.push_back(turn.text);
    std::vector<std::string> refs;
    for (const auto& m : turn.media) {
        // The url wins over the path when both are set; an item with neither is skipped.
        const std::optional<std::string>& where = m.url ? m.url : m.path;
        if (!where) continue;
        std::string line = "- " + m.kind + ": " + *where;
        if (m.note && !m.note->empty()) line += " (" + *m.note + ")";
        refs.push_back(std::move(line));
    }
    if (!refs.empty()) parts.push_back("References added for this turn:\n" + join(refs, "\n"));
    if (turn.flow == "direct")
        parts.push_back("The person turned wireframes off: go straight to the full design.");
    else if (turn.flow == "directions")
        parts.push_back("Follow the flow-directions skill.");
    return join(parts, "\n\n");
}

std::string exit_line(std::optional<int> code, bool ok, std::string_view stderr_text) {
    std::vector<std::string> lines;
    if (!stderr_text.empty()) {
        lines = split(stderr_text, '\n');
        // Text that ends in a line break splits into one empty line too many, which would take one
        // of the 20 places below.
        if (stderr_text.back() == '\n') lines.pop_back();
        for (auto& l : lines)
            if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    // Keeps the last 20 lines: of 25, the first 5 go.
    if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
    Json v = Json::object();
    v["code"] = code ? Json(*code) : Json(nullptr);
    v["ok"] = ok;
    v["stderr"] = utf8_lossy(join(lines, "\n"));
    v["type"] = "tovrin.exit";
    return dump_compact(v);
}

// The outcome has three cases: a null pointer leaves the result members out, a pointer to an empty
// optional writes "fixes" as null, and a pointer to a filled one writes all three members.
std::string check_line(const std::string& id, std::string_view state, const std::optional<CheckOutcome>* outcome) {
    Json v = Json::object();
    v["id"] = id;
    v["state"] = state;
    v["type"] = "tovrin.check";
    if (outcome) {
        if (*outcome) {
            v["checked"] = (*outcome)->checked;
            v["fixes"] = (*outcome)->fixes;
            v["unavailable"] = (*outcome)->unavailable;
        } else {
            v["fixes"] = nullptr;
        }
    }
    return dump_compact(v);
}

// Takes over fd and closes it whether or not the thread starts, so the caller must not close it. A
// future from std::async waits for its task when destroyed, so dropping the result blocks until
// the reading ends.
std::future<std::string> read_errors(int fd) {
    try {
        return std::async(std::launch::async, [fd] {
            // What was read before a read error still counts.
            std::string text;
            char buf[8192];
            for (;;) {
                auto part = read_fd(fd, sizeof buf);
                if (!part || part->empty()) break;
                text += *part;
            }
            ::close(fd);
            // Converted only when whole, so that a character split between two reads stays intact.
            return utf8_lossy(text);
        });
    } catch (const std::system_error&) {
        ::close(fd);
        std::promise<std::string> none;
        none.set_value("");
        return none.get_future();
    }
}

// ultracode goes out as "max"; every other effort goes by its enum name.
std::string_view effort_word(model::Effort e) {
    return e == model::Effort::ultracode ? std::string_view("max") : model::enum_name(e);
}

std::vector<std::string> run_secrets(const std::optional<agents::RunProvider>& provider) {
    std::vector<std::string> out = provider ? provider->secrets : std::vector<std::string>{};
    for (auto& s : agents::known_secrets()) out.push_back(std::move(s));
    return out;
}

std::string scrub_text(const std::optional<agents::RunProvider>& provider, std::string_view text) {
    return agents::scrub_lines(text, run_secrets(provider));
}

namespace {

// Reads the one shape of line that carries nearly all of a streamed reply, a text delta,
//   {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{...}},...}
// without building a value: the event's type and index and the delta's "text", "partial_json"
// and "thinking" strings. It accepts only what the JSON parser reads the same way: a whole,
// valid line; members of the line and of the event that are plain values (strings, integers,
// true, false, null) besides "event" and "delta"; a delta of plain values; no member named
// twice that matters; no escaped member names; strings without escaped surrogates; integers of
// up to 18 digits and no other numbers. Anything else is left to the parser.
class DeltaSkim {
public:
    // The delta's strings that may carry text, in the order they are scrubbed.
    static constexpr std::string_view kFields[3] = {"text", "partial_json", "thinking"};

    // raw points into the line given to DeltaSkim, so a Field is of use only while that line lives
    // unchanged.
    struct Field {
        bool present = false;
        bool plain = true;     // no escapes: the text is `raw` itself
        std::string_view raw;  // between the quotes, as written
    };

    explicit DeltaSkim(std::string_view line) : s_(line), n_(line.size()) {}

    // True when the line is such a delta; its fields are then set.
    bool read() {
        // A failed read_usual may have moved i_ and filled a field with its seen_ mark. read_any
        // must start from a fresh object, or it would begin in mid-line and take "text" for a
        // duplicate.
        if (read_usual()) return true;
        *this = DeltaSkim(s_);
        return read_any();
    }

    long long index() const { return index_; }
    const Field& field(std::size_t k) const { return fields_[k]; }

    // A string's text as the parser gives it (the escapes of a string read() accepted).
    static void decode(std::string_view raw, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = raw[++i];
            switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned v = 0;
                    for (std::size_t k = 1; k <= 4; ++k) v = v * 16 + hex(raw[i + k]);
                    i += 4;
                    if (v < 0x80) {
                        out += static_cast<char>(v);
                    } else if (v < 0x800) {
                        out += static_cast<char>(0xC0 | (v >> 6));
                        out += static_cast<char>(0x80 | (v & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (v >> 12));
                        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (v & 0x3F));
                    }
                    break;
                }
                default: out += e; break;  // " \ /
            }
        }
    }

private:
    // The line as Claude Code writes it, its opening compared whole: the event (type, index, a
    // text delta) first, then plain members.
    bool read_usual() {
        static constexpr std::string_view kHead =
            R"({"type":"stream_event","event":{"type":"content_block_delta","index":)";
        static constexpr std::string_view kDelta = R"(,"delta":{"type":"text_delta","text":)";
        if (s_.substr(0, kHead.size()) != kHead) return false;
        i_ = kHead.size();
        if (!integer(&index_) || s_.substr(i_, kDelta.size()) != kDelta) return false;
        i_ += kDelta.size();
        Field& f = fields_[0];
        // The two braces close the delta and the event, so a line with further members in either
        // is left to read_any.
        if (!string(f.raw, f.plain) || s_.substr(i_, 2) != "}}") return false;
        i_ += 2;
        f.present = seen_[0] = true;
        while (eat(',')) {
            std::string_view key;
            // With a second "event" the parser decides which one counts; read_any refuses such a
            // line too.
            if (!name(key) || key == "event" || !value()) return false;
        }
        if (!eat('}')) return false;
        space();
        return i_ == n_;
    }

    // Any line of the shape described above.
    bool read_any() {
        if (!eat('{')) return false;
        bool event = false;
        do {
            std::string_view key;
            if (!name(key)) return false;
            if (key == "event") {
                if (event || !read_event()) return false;
                event = true;
            } else if (!value()) {
                return false;
            }
        } while (eat(','));
        if (!eat('}')) return false;
        space();
        return i_ == n_ && event;
    }

    static unsigned hex(char c) {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        return 16;
    }

    void space() {
        while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool eat(char c) {
        space();
        if (i_ < n_ && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    // Checks the escapes but leaves them in raw; decode turns them into text when it is needed.
    // After a failure i_ stays where the reading stopped, so the caller must give up or start
    // afresh.
    bool string(std::string_view& raw, bool& plain) {
        if (!eat('"')) return false;
        const std::size_t begin = i_;
        bool high = false;
        plain = true;
        for (;;) {
            // The code below takes whatever is not a quote, a control character or a byte from
            // 0x80 up for a backslash, so it relies on json_plain_length stopping only at one of
            // these.
            i_ += json_plain_length(s_.substr(i_));
            if (i_ >= n_) return false;
            auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c >= 0x80) {
                high = true;
                ++i_;
                continue;
            }
            plain = false;
            if (i_ + 1 >= n_) return false;
            char e = s_[i_ + 1];
            if (e == 'u') {
                if (i_ + 6 > n_) return false;
                unsigned v = 0;
                for (std::size_t k = 2; k < 6; ++k) {
                    unsigned h = hex(s_[i_ + k]);
                    if (h > 15) return false;
                    v = v * 16 + h;
                }
                if (v >= 0xD800 && v <= 0xDFFF) return false;  // pairs are the parser's
                i_ += 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                       e == 't') {
                i_ += 2;
            } else {
                return false;
            }
        }
        raw = s_.substr(begin, i_ - begin);
        ++i_;
        // ASCII needs no UTF-8 check, so it is made only when a byte from 0x80 up was met.
        return !high || is_valid_utf8(raw);
    }

    // A member name without escapes and its colon.
    bool name(std::string_view& key) {
        bool plain;
        return string(key, plain) && plain && eat(':');
    }

    // An integer of up to 18 digits.
    bool integer(long long* out) {
        space();
        std::size_t b = i_;
        bool minus = i_ < n_ && s_[i_] == '-';
        if (minus) ++i_;
        std::size_t d = i_;
        while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        std::size_t digits = i_ - d;
        // Eighteen digits fit a long long, so the sum below cannot overflow. A leading zero as in
        // "01" is not valid JSON, while "0" alone is.
        if (digits == 0 || digits > 18 || (digits > 1 && s_[d] == '0')) return false;
        if (i_ < n_ && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
        if (out) {
            long long v = 0;
            for (std::size_t k = d; k < i_; ++k) v = v * 10 + (s_[k] - '0');
            *out = minus ? -v : v;
        }
        return i_ > b;
    }

    // Does not look at what follows: "truex" passes here and then fails where the caller wants a
    // comma or a brace.
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    // A plain value: a string, an integer, true, false or null.
    bool value() {
        space();
        if (i_ >= n_) return false;
        char c = s_[i_];
        if (c == '"') {
            std::string_view raw;
            bool plain;
            return string(raw, plain);
        }
        if (c == 't') return word("true");
        if (c == 'f') return word("false");
        if (c == 'n') return word("null");
        return integer(nullptr);
    }

    bool read_event() {
        if (!eat('{')) return false;
        bool type = false, index = false, delta = false;
        std::string_view type_name;
        if (!eat('}')) {
            do {
                std::string_view key;
                if (!name(key)) return false;
                if (key == "type") {
                    bool plain;
                    if (type || !string(type_name, plain) || !plain) return false;
                    type = true;
                } else if (key == "index") {
                    if (index || !integer(&index_)) return false;
                    index = true;
                } else if (key == "delta") {
                    if (delta || !read_delta()) return false;
                    delta = true;
                } else if (!value()) {
                    return false;
                }
            } while (eat(','));
            if (!eat('}')) return false;
        }
        // The type is tested last because the delta may come before it. A missing index is
        // accepted and stays 0, as it does in OutputScrub::deltas.
        return type && delta && type_name == "content_block_delta";
    }

    bool read_delta() {
        if (!eat('{')) return false;
        if (eat('}')) return true;
        do {
            std::string_view key;
            if (!name(key)) return false;
            // k ends at 3 for a member not in kFields; such members may repeat, since their values
            // are not used.
            std::size_t k = 0;
            while (k < 3 && kFields[k] != key) ++k;
            if (k < 3) {
                if (seen_[k]) return false;
                seen_[k] = true;
                space();
                // A known field that holds no string, such as "text":null, is read as a plain
                // value and stays not present.
                if (i_ < n_ && s_[i_] == '"') {
                    Field& f = fields_[k];
                    if (!string(f.raw, f.plain)) return false;
                    f.present = true;
                    continue;
                }
            }
            if (!value()) return false;
        } while (eat(','));
        return eat('}');
    }

    std::string_view s_;
    std::size_t n_, i_ = 0;
    long long index_ = 0;
    Field fields_[3];
    // Kept apart from Field::present: a field given as null is seen but not present, and a second
    // one is still refused.
    bool seen_[3] = {false, false, false};
};

}  // namespace

OutputScrub::OutputScrub(const std::optional<agents::RunProvider>& provider)
    : keys_(std::make_shared<const agents::ScrubKeys>(run_secrets(provider))), lines_(keys_) {}

// Makes the scrubber on the first use of an index and gives the same one after that, so a key
// split between two deltas of a block meets one scrubber.
agents::Scrubber& OutputScrub::block(long long index) { return blocks_.try_emplace(index, keys_).first->second; }

// True means the line was taken as a delta, false that the parser must look at it; changed tells
// whether out holds a new line. The scrubber is fed only after read() has accepted the whole line,
// so a refused line does not go through it twice.
bool OutputScrub::delta_fast(std::string_view line, std::string& out, bool& changed) {
    DeltaSkim skim(line);
    if (!skim.read()) return false;
    agents::Scrubber& scrubber = block(skim.index());
    std::string hidden[3];
    bool any = false, hid[3] = {false, false, false};
    // The fields go in the order of kFields, not of the line. The parsed path in deltas does the
    // same, so the scrubber gets one sequence either way.
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& f = skim.field(k);
        if (!f.present) continue;
        std::string_view piece = f.raw;
        if (!f.plain) {
            DeltaSkim::decode(f.raw, decoded_);
            piece = decoded_;
        }
        if (scrubber.pass(piece, hidden[k])) any = hid[k] = true;
    }
    if (any) {
        // Rare: the line is written anew from its parsed value, as the parser reads it.
        auto v = parse_ojson(line);
        if (v) {
            OJson& delta = (*v)["event"]["delta"];
            for (std::size_t k = 0; k < 3; ++k)
                if (hid[k]) delta[std::string(DeltaSkim::kFields[k])] = hidden[k];
            out = dump_compact(*v);
        } else {
            // Not reached (the skim accepts only what the parser reads): the strings are
            // replaced where they stand.
            std::vector<std::pair<std::size_t, std::size_t>> where;  // (offset, field)
            // raw views line itself, so the pointer difference is its offset. The offsets are
            // sorted because the line may hold the fields in another order than kFields.
            for (std::size_t k = 0; k < 3; ++k)
                if (hid[k]) where.emplace_back(skim.field(k).raw.data() - line.data(), k);
            std::sort(where.begin(), where.end());
            out.clear();
            std::size_t pos = 0;
            for (auto [at, k] : where) {
                std::string quoted = dump_compact(OJson(hidden[k]));
                out.append(line.substr(pos, at - pos));
                out.append(quoted, 1, quoted.size() - 2);
                pos = at + skim.field(k).raw.size();
            }
            out.append(line.substr(pos));
        }
        changed = true;
    }
    return true;
}

bool OutputScrub::deltas(std::string_view line, std::string& out) {
    // Streamed text arrives in delta lines; a key may be split between two of them.
    constexpr std::string_view kStreamEvent = "\"stream_event\"", kOpening = R"({"type":"stream_event")";
    // A type written with escapes ("stream\u005fevent") is still a stream event to the reader
    // of the line, so a line with any \u escape is looked at by the parser too.
    const bool stream_event = starts_with(line, kOpening) || line.find(kStreamEvent) != std::string::npos ||
                              line.find("\\u") != std::string::npos;
    bool changed = false;
    if (stream_event && !delta_fast(line, out, changed)) {
        auto v = parse_ojson(line);
        // A line that does not parse is left alone here, and pass still gives it to lines_.
        if (v && v->is_object()) {
            auto ev = v->find("event");
            if (ev != v->end() && ev->is_object()) {
                auto type = ev->find("type");
                auto index = ev->find("index");
                long long idx = (index != ev->end() && index->is_number_integer()) ? index->get<long long>() : 0;
                std::string_view t = (type != ev->end() && type->is_string())
                                         ? std::string_view(type->get_ref<const std::string&>())
                                         : std::string_view();
                // Block indexes are used again in a new message, so the scrubbers of the old one
                // must not carry over into it.
                if (t == "message_start") {
                    blocks_.clear();
                } else if (t == "content_block_start") {
                    // A block that starts gets a fresh scrubber at its first delta, even when its
                    // index was used before.
                    blocks_.erase(idx);
                } else if (t == "content_block_delta") {
                    auto delta = ev->find("delta");
                    if (delta != ev->end() && delta->is_object()) {
                        auto& scrubber = block(idx);
                        for (std::string_view key : DeltaSkim::kFields) {
                            auto f = delta->find(std::string(key));
                            if (f == delta->end() || !f->is_string()) continue;
                            std::string hidden;
                            if (scrubber.pass(f->get_ref<const std::string&>(), hidden)) {
                                *f = std::move(hidden);
                                changed = true;
                            }
                        }
                        // Written once, after all three fields have been through the scrubber.
                        if (changed) out = dump_compact(*v);
                    }
                }
            }
        }
    }
    return changed;
}

// Goes straight to lines_, the scrubber that pass also uses, without the step for deltas.
bool OutputScrub::whole(std::string_view line, std::string& out) { return lines_.pass(line, out); }

// deltas comes first, since a key split over two lines is whole in neither; lines_ then gets the
// line as already altered and covers what lies outside the delta strings.
std::string OutputScrub::pass(std::string line) {
    std::string shown;
    if (deltas(line, shown)) line = std::move(shown);
    if (lines_.pass(line, shown)) return shown;
    return line;
}

}  // namespace tovrin::runs

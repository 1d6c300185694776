#include "app/frames.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "core/json_scan.hpp"
#include "core/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace tovrin::app {

// The peer's side of a session. Answers, events and channel lines are queued under the lock, in
// the order they came; one thread at a time writes what is queued, outside the lock, until
// nothing is left, so frames that come while a write is in progress go out together in the next.
// An idle transport is written at once by the sender. A stream of lines sent with more to come
// is written by a thread of the session's own once 64 KiB are waiting, so the sender goes on
// with its next lines while they are escaped and written (that thread stays a moment for more,
// then ends). After the session closed (or the peer went away) frames are dropped.
struct FrameSession::Out : std::enable_shared_from_this<FrameSession::Out> {
    // Bytes queued before a sender waits for the writer: keeps a fast producer from piling up
    // more than this behind a slow peer.
    static constexpr std::size_t kMaxPending = std::size_t{1} << 20;
    // The most that frames sent with more to come wait for before they are written.
    static constexpr std::size_t kHoldBytes = std::size_t{1} << 16;
    // How long the session's writing thread waits for more before it ends.
    static constexpr auto kLinger = std::chrono::milliseconds(50);

    // A frame waiting: whole (`text`), or a channel line still to be escaped behind its
    // channel's opening, its text copied into `queued_text` (`at`, `size`: the sender keeps its
    // own memory, which is never freed by another thread). A retired opening (`keep`) is let go
    // once everything before it is written.
    struct Piece {
        const std::string* opening = nullptr;
        std::size_t at = 0, size = 0;
        std::string text;
        std::shared_ptr<const std::string> keep;
    };

    WriteFrame write;
    Framing framing = Framing::messages;
    std::mutex mu;
    bool open = true;     // false once closed or the peer went away: later frames are dropped
    bool writing = false;  // a thread is writing (or the session's thread was handed the queue)
    bool helper = false;   // the session's writing thread runs
    bool handed = false;   // ... and has been handed the queue
    std::vector<Piece> queued, taken;
    std::string queued_text, taken_text;  // lines: the channel lines' text
    std::size_t queued_bytes = 0;
    std::string batch;  // lines: what the writer writes (its room kept for the next)
    std::size_t in_flight = 0;
    std::condition_variable idle;     // in_flight reached 0, or the writer stopped
    std::condition_variable drained;  // the writer took what was queued
    std::condition_variable wake;     // the session's writing thread was handed the queue

    bool quiet() const { return in_flight == 0 && !writing; }

    // Queues channel lines behind their channel's `opening`: `text` holds them one after another,
    // `sizes` their lengths. `more`: the sender has another frame ready at once, so these may
    // wait for it (never more than kHoldBytes).
    bool put(const std::string* opening, std::string_view text, const std::vector<std::size_t>& sizes, bool more) {
        std::unique_lock lk(mu);
        drained.wait(lk, [&] { return !open || !writing || queued_bytes < kMaxPending; });
        if (open) {
            const std::size_t base = queued_text.size();
            std::size_t at = 0;
            for (std::size_t n : sizes) {
                std::string_view line = text.substr(at, n);
                if (framing == Framing::messages) {
                    // A message of its own: made here, by the sender.
                    std::string frame = *opening;
                    append_json_string(frame, line);
                    frame += '}';
                    queued_bytes += frame.size();
                    queued.push_back(Piece{nullptr, 0, 0, std::move(frame), nullptr});
                } else {
                    queued.push_back(Piece{opening, base + at, n, {}, nullptr});
                    queued_bytes += n + opening->size() + 2;
                }
                at += n;
            }
            if (framing == Framing::lines) queued_text += text;
        }
        return written(lk, false, more);
    }

    // Queues one whole frame (an answer or an event).
    bool put(std::string frame, bool answer) {
        std::unique_lock lk(mu);
        drained.wait(lk, [&] { return !open || !writing || queued_bytes < kMaxPending; });
        if (open) {
            queued_bytes += frame.size();
            queued.push_back(Piece{nullptr, 0, 0, std::move(frame), nullptr});
        }
        return written(lk, answer, false);
    }

    // After a frame was queued: writes, hands the queue on, or leaves it for the writer.
    bool written(std::unique_lock<std::mutex>& lk, bool answer, bool more) {
        if (answer && in_flight > 0) --in_flight;
        if (more && queued_bytes < kHoldBytes) return open;
        if (more && !writing && !queued.empty()) {
            hand_over(lk);
            return open;
        }
        return drain(lk);
    }

    // Lets go of a channel's opening once the lines queued before now are written.
    void retire(std::shared_ptr<const std::string> opening) {
        std::lock_guard lk(mu);
        // Lines of the channel may still be queued, or being written outside the lock.
        if (writing || !queued.empty()) queued.push_back(Piece{nullptr, 0, 0, {}, std::move(opening)});
    }

    // Writes what is queued unless another thread is writing (it then takes it).
    bool drain(std::unique_lock<std::mutex>& lk) {
        if (writing || queued.empty()) {
            if (quiet()) idle.notify_all();
            return open;
        }
        writing = true;
        write_queued(lk);
        return open;
    }

    // With `writing` claimed: writes until nothing is queued, then gives the claim back. Frames
    // taken before a close still go out; a failed write drops the rest.
    void write_queued(std::unique_lock<std::mutex>& lk) {
        while (!queued.empty()) {
            taken.swap(queued);
            taken_text.swap(queued_text);
            queued_bytes = 0;
            drained.notify_all();
            lk.unlock();
            bool ok = true;
            if (framing == Framing::lines) {
                for (auto& p : taken) {
                    if (p.opening) {
                        batch += *p.opening;
                        append_json_string(batch, std::string_view(taken_text).substr(p.at, p.size));
                        batch += "}\n";
                    } else if (!p.keep) {
                        batch += p.text;
                        batch += '\n';
                    }
                }
                ok = batch.empty() || write(batch);
                batch.clear();
                taken_text.clear();
            } else {
                for (auto& p : taken)
                    if (!p.keep && !(ok = write(p.text))) break;
            }
            taken.clear();
            lk.lock();
            if (!ok) {
                open = false;
                queued.clear();
                queued_text.clear();
                queued_bytes = 0;
            }
        }
        writing = false;
        drained.notify_all();
        if (quiet()) idle.notify_all();
    }

    // Gives the queue to the session's writing thread, started if it is not waiting.
    void hand_over(std::unique_lock<std::mutex>&) {
        writing = true;
        handed = true;
        if (helper) {
            wake.notify_one();
            return;
        }
        helper = true;
        std::thread([self = shared_from_this()] { self->writing_thread(); }).detach();
    }

    void writing_thread() {
        std::unique_lock lk(mu);
        for (;;) {
            if (!wake.wait_for(lk, kLinger, [&] { return handed; })) break;
            handed = false;
            write_queued(lk);
        }
        helper = false;
    }

    bool flush() {
        std::unique_lock lk(mu);
        return drain(lk);
    }
    bool send(std::string frame) { return put(std::move(frame), false); }
    void answered(std::string frame) { put(std::move(frame), true); }
};

namespace {

class SessionEvents : public EventSink {
public:
    explicit SessionEvents(std::shared_ptr<FrameSession::Out> out) : out_(std::move(out)) {}
    void emit(std::string_view name, const OJson& payload) override { out_->send(event_frame(name, payload)); }

private:
    std::shared_ptr<FrameSession::Out> out_;
};

// Channel lines go to the session unescaped, behind the channel's opening (made once): the
// writer escapes them into the frame. Lines with more to come are gathered here first and go to
// the session some at a time, so a stream of them rarely meets the session's writer at its lock.
class SessionChannel : public Channel {
public:
    SessionChannel(std::shared_ptr<FrameSession::Out> out, const Json& id)
        : out_(std::move(out)), opening_(std::make_shared<const std::string>(channel_frame_opening(id))) {}
    ~SessionChannel() override {
        // Lines kept back for more that never came still go out.
        if (!sizes_.empty()) (void)pass(false);
        out_->retire(std::move(opening_));
    }
    bool send(std::string line) override {
        std::lock_guard lk(mu_);
        hold(line);
        return pass(false);
    }
    bool send_more(std::string_view line) override {
        std::lock_guard lk(mu_);
        hold(line);
        return held_.size() < kGather || pass(true);
    }
    bool send_more_lines(std::string_view text, const std::vector<std::size_t>& sizes) override {
        std::lock_guard lk(mu_);
        if (sizes_.empty() && text.size() >= kGather) return out_->put(opening_.get(), text, sizes, true);
        held_ += text;
        sizes_.insert(sizes_.end(), sizes.begin(), sizes.end());
        return held_.size() < kGather || pass(true);
    }
    void flush() override {
        {
            std::lock_guard lk(mu_);
            if (!sizes_.empty()) (void)pass(true);
        }
        out_->flush();
    }

private:
    static constexpr std::size_t kGather = std::size_t{1} << 14;

    void hold(std::string_view line) {
        held_ += line;
        sizes_.push_back(line.size());
    }
    bool pass(bool more) {
        bool open = out_->put(opening_.get(), held_, sizes_, more);
        held_.clear();
        sizes_.clear();
        return open;
    }

    std::shared_ptr<FrameSession::Out> out_;
    std::shared_ptr<const std::string> opening_;
    std::mutex mu_;
    std::string held_;  // lines with more to come, not yet given to the session
    std::vector<std::size_t> sizes_;
};

bool valid_id(const Json& id) { return id.is_number_integer() || id.is_string(); }

}  // namespace

std::string answer_frame(const Json& id, const Outcome& outcome) {
    // Written in pieces, as dump_compact would write the whole: the result is not copied into a
    // frame object first.
    std::string f = "{\"id\":" + dump_compact(id);
    if (outcome) {
        f += ",\"ok\":true,\"result\":";
        f += dump_compact(outcome.value());
    } else {
        f += ",\"ok\":false,\"error\":";
        append_json_string(f, outcome.error());
    }
    f += '}';
    return f;
}

std::string event_frame(std::string_view name, const OJson& payload) {
    OJson f = OJson::object();
    f["event"] = std::string(name);
    f["payload"] = payload;
    return dump_compact(f);
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (at most `n` bytes there), 0 if it is not
// one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
    unsigned char c = p[0];
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

}  // namespace

namespace {

#if defined(__SSE2__)
// Eight bytes with a backslash before each marked one, by one byte shuffle: for each mask of
// marked bytes, where each output byte comes from (0x80: nothing, filled with the backslash).
struct Spread {
    alignas(16) unsigned char from[256][16];
    alignas(16) unsigned char backslash[256][16];
    unsigned char marked[256];  // how many bytes each mask marks
    Spread() {
        for (unsigned m = 0; m < 256; ++m) {
            marked[m] = 0;
            for (unsigned k = 0; k < 8; ++k) marked[m] += (m >> k) & 1;
            unsigned j = 0;
            for (unsigned k = 0; k < 8; ++k) {
                if (m & (1u << k)) {
                    from[m][j] = 0x80;
                    backslash[m][j++] = '\\';
                }
                from[m][j] = static_cast<unsigned char>(k);
                backslash[m][j++] = 0;
            }
            for (; j < 16; ++j) {
                from[m][j] = 0x80;
                backslash[m][j] = 0;
            }
        }
    }
};
const Spread kSpread;
#endif

#if defined(__x86_64__)
// Copies `n` bytes (a multiple of 16) with a backslash before each quote and backslash; the
// text holds no other byte that needs escaping. Stores sixteen bytes at a time: up to fifteen
// bytes of room past the end are written over.
__attribute__((target("ssse3"))) char* spread_escapes(char* d, const unsigned char* p, std::size_t n) {
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (std::size_t i = 0; i < n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        if (m == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            d += 16;
            continue;
        }
        for (unsigned half = 0; half < 2; ++half, v = _mm_srli_si128(v, 8), m >>= 8) {
            const unsigned h = m & 0xFF;
            __m128i spread = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.from[h])));
            spread = _mm_or_si128(spread, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.backslash[h])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), spread);
            d += 8 + kSpread.marked[h];
        }
    }
    return d;
}

const bool kHasSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
#endif

// Text of printable ASCII only (the common case: an agent's JSON line) written in two passes:
// the quotes and backslashes counted, then the text copied with a backslash before each. False,
// with nothing written, for text with any other byte.
bool append_printable_ascii(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    auto escaped = [](unsigned char c) { return c == '"' || c == '\\'; };
    std::size_t extra = 0, i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    auto specials = [&](const unsigned char* at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
    };
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed, the bytes from 0x80 are below 0x20 too.
        if (_mm_movemask_epi8(_mm_cmplt_epi8(v, low))) return false;
        const unsigned m = specials(p + i);
        extra += kSpread.marked[m & 0xFF] + kSpread.marked[m >> 8];
    }
#endif
    for (; i < n; ++i) {
        if (p[i] < 0x20 || p[i] >= 0x80) return false;
        extra += escaped(p[i]);
    }
    const std::size_t at = out.size(), size = at + n + extra + 2;
    // Sixteen bytes of room past the end: blocks are stored whole and the next store overwrites
    // what lies past the part kept.
    out.resize(size + 16);
    char* d = out.data() + at;
    *d++ = '"';
    i = 0;
#if defined(__x86_64__)
    if (kHasSsse3) {
        const std::size_t whole = n & ~std::size_t{15};
        d = spread_escapes(d, p, whole);
        i = whole;
    }
#endif
#if defined(__SSE2__)
    auto copy16 = [](char* to, const unsigned char* from) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    };
    // Each block with its text between the marked bytes stored sixteen bytes at a time, which
    // reads up to fifteen bytes past the block: the last block is left to the loop below.
    for (; i + 32 <= n; i += 16) {
        unsigned m = specials(p + i);
        std::size_t k = 0;
        for (; m; m &= m - 1) {
            auto b = static_cast<std::size_t>(__builtin_ctz(m));
            copy16(d, p + i + k);
            d += b - k;
            *d++ = '\\';
            *d++ = static_cast<char>(p[i + b]);
            k = b + 1;
        }
        copy16(d, p + i + k);
        d += 16 - k;
    }
#endif
    for (; i < n; ++i) {
        *d = '\\';
        d += escaped(p[i]);
        *d++ = static_cast<char>(p[i]);
    }
    *d = '"';
    out.resize(size);
    return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (append_printable_ascii(out, text)) return;
    const std::size_t mark = out.size();
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i + json_plain_length(text.substr(i));
        out.append(text.data() + i, run - i);
        i = run;
        if (i == n) break;
        unsigned char c = p[i];
        if (c >= 0x80) {
            std::size_t len = utf8_sequence(p + i, n - i);
            if (len == 0) {
                // Not UTF-8: the dumper's own handling (each bad sequence becomes U+FFFD).
                out.resize(mark);
                out += dump_compact(Json(std::string(text)));
                return;
            }
            out.append(text.data() + i, len);
            i += len;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
        ++i;
    }
    out += '"';
}

std::string channel_frame_opening(const Json& channel) {
    return "{\"channel\":" + dump_compact(channel) + ",\"line\":";
}

std::string channel_frame(const Json& channel, std::string_view line) {
    std::string f = channel_frame_opening(channel);
    append_json_string(f, line);
    f += '}';
    return f;
}

FrameSession::FrameSession(Application& application, WriteFrame write, Framing framing)
    : application_(application), out_(std::make_shared<Out>()) {
    out_->write = std::move(write);
    out_->framing = framing;
    token_ = application_.events().subscribe(std::make_shared<SessionEvents>(out_));
}

FrameSession::~FrameSession() { close(); }

void FrameSession::close() {
    if (token_) application_.events().unsubscribe(std::exchange(token_, 0));
    std::lock_guard lk(out_->mu);
    out_->open = false;
    out_->drained.notify_all();
}

void FrameSession::wait_idle() {
    std::unique_lock lk(out_->mu);
    out_->idle.wait(lk, [&] { return out_->quiet(); });
}

void FrameSession::refuse(const Json& id, const std::string& why) {
    out_->send(answer_frame(id, fail("malformed frame: " + why)));
}

void FrameSession::answer(const Json& id, const Outcome& outcome) { out_->send(answer_frame(id, outcome)); }

void FrameSession::handle(std::string_view frame) {
    if (trim(frame).empty()) return;
    auto parsed = parse_json(frame);
    if (!parsed) return refuse(nullptr, parsed.error());
    handle_parsed(std::move(*parsed));
}

void FrameSession::handle_parsed(Json msg) {
    auto malformed = [&](const Json& id, const std::string& why) { refuse(id, why); };
    if (!msg.is_object()) return malformed(nullptr, "expected an object");
    auto id_it = msg.find("id");
    if (id_it == msg.end() || !valid_id(*id_it)) return malformed(nullptr, "expected `id`, a number or a text");
    Json id = *id_it;
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return malformed(id, "expected `cmd`, the command name");
    std::string cmd = cmd_it->get<std::string>();
    Json args = Json::object();
    if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) {
        if (!a->is_object()) return malformed(id, "expected `args` to be an object");
        args = std::move(*a);
    }

    auto out = out_;
    ChannelResolver channels = [out](const Json& ref) -> ChannelPtr {
        auto it = ref.find("__channel");
        if (it == ref.end() || !valid_id(*it)) return nullptr;
        return std::make_shared<SessionChannel>(out, *it);
    };
    {
        std::lock_guard lk(out->mu);
        ++out->in_flight;
    }
    bool known = application_.dispatcher().dispatch(
        cmd, std::move(args), std::move(channels),
        [out, id](Outcome outcome) { out->answered(answer_frame(id, outcome)); });
    if (!known) out->answered(answer_frame(id, fail(unknown_command(cmd))));
}

}  // namespace tovrin::app

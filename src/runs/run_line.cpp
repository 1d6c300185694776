#include "runs/run_line.hpp"

#include <unistd.h>

#include <system_error>

#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::runs {

Status validate_run_id(std::string_view id) {
    bool ok = !id.empty() && id.size() <= 64;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) ok = false;
    if (!ok) return fail("not a valid run id: " + quote_debug(id));
    return {};
}

Status option_value(std::string_view what, const std::optional<std::string>& value) {
    if (value && !value->empty() && (*value)[0] == '-')
        return fail("not a valid " + std::string(what) + ": " + quote_debug(*value));
    return {};
}

std::string user_message_line(std::string_view text) {
    std::string encoded;
    try {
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
        if (stderr_text.back() == '\n') lines.pop_back();
        for (auto& l : lines)
            if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
    Json v = Json::object();
    v["code"] = code ? Json(*code) : Json(nullptr);
    v["ok"] = ok;
    v["stderr"] = utf8_lossy(join(lines, "\n"));
    v["type"] = "tovrin.exit";
    return dump_compact(v);
}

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
            return utf8_lossy(text);
        });
    } catch (const std::system_error&) {
        ::close(fd);
        std::promise<std::string> none;
        none.set_value("");
        return none.get_future();
    }
}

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

OutputScrub::OutputScrub(const std::optional<agents::RunProvider>& provider)
    : secrets_(run_secrets(provider)), lines_(secrets_) {}

std::string OutputScrub::pass(std::string line) {
    // Streamed text arrives in delta lines; a key may be split between two of them.
    if (line.find("\"stream_event\"") != std::string::npos) {
        auto v = parse_ojson(line);
        if (v && v->is_object()) {
            auto ev = v->find("event");
            if (ev != v->end() && ev->is_object()) {
                auto type = ev->find("type");
                auto index = ev->find("index");
                long long idx = (index != ev->end() && index->is_number_integer()) ? index->get<long long>() : 0;
                std::string_view t = (type != ev->end() && type->is_string())
                                         ? std::string_view(type->get_ref<const std::string&>())
                                         : std::string_view();
                if (t == "message_start") {
                    blocks_.clear();
                } else if (t == "content_block_start") {
                    blocks_.erase(idx);
                } else if (t == "content_block_delta") {
                    auto delta = ev->find("delta");
                    if (delta != ev->end() && delta->is_object()) {
                        auto& scrubber = blocks_.try_emplace(idx, secrets_).first->second;
                        bool changed = false;
                        for (const char* key : {"text", "partial_json", "thinking"}) {
                            auto f = delta->find(key);
                            if (f == delta->end() || !f->is_string()) continue;
                            const std::string& piece = f->get_ref<const std::string&>();
                            std::string hidden = scrubber.next(piece);
                            if (hidden != piece) {
                                *f = hidden;
                                changed = true;
                            }
                        }
                        if (changed) line = dump_compact(*v);
                    }
                }
            }
        }
    }
    return lines_.next(line);
}

}  // namespace tovrin::runs

/*
 * Keeps the saved fields of the presets and each agent's choice in one vault document, and answers
 * changes with a masked status. A change loads the document, edits the Store in memory, writes it
 * back whole and builds the status from the result. The *_provider_in forms hold one lock around
 * that and then set the marker from the status, while plain reads use neither. load drops what
 * does not fit, so the code after it can count on an active choice having a saved entry. Both load
 * and save hand the secrets to the output scrubbers.
 */
#include "agents/providers.hpp"

#include <mutex>
#include <set>

#include "agents/scrub.hpp"
#include "agents/usage.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxValue = 512;

std::string_view agent_display(std::string_view agent) { return agent == "codex" ? "Codex" : "Claude Code"; }

bool is_agent(std::string_view a) { return a == "claude" || a == "codex"; }

// The format version is a small unsigned number (its value is not used).
bool read_version(const Json& v) { return v.is_number_unsigned() && v.get<std::uint64_t>() <= 255; }

// Reads any object of strings, so it serves the active choices and also the fields of one entry.
// On false, `out` may be partly filled and the caller has to discard it.
bool read_active(const Json& v, std::map<std::string, std::string>& out) {
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it->is_string()) return false;
        out[it.key()] = it->get<std::string>();
    }
    return true;
}

bool read_entries(const Json& v, std::map<std::string, FieldMap>& out) {
    if (!v.is_object()) return false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        FieldMap fields;
        if (!read_active(*it, fields)) return false;
        out[it.key()] = std::move(fields);
    }
    return true;
}

// The stored document as written, or nothing when it is not one.
std::optional<Store> parse_document(const std::string& text) {
    // The parser keeps the last of two equal keys without an error, so repeats are recorded while
    // parsing. Depth 1 means the members of the outermost object; repeats further down are not
    // looked for.
    bool duplicate = false;
    std::set<std::string> top_keys;
    Json::parser_callback_t cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
        if (ev == Json::parse_event_t::key && depth == 1 && parsed.is_string())
            if (!top_keys.insert(parsed.get<std::string>()).second) duplicate = true;
        return true;
    };
    // The depth is checked on the raw text, before the parser builds anything from it.
    if (!check_json_depth(text)) return std::nullopt;
    Json doc;
    try {
        doc = Json::parse(text, cb);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    Store s;
    // Members may be missing and unknown ones are ignored: {} gives an empty store. One bad known
    // member rejects the whole document, so no half-read store gets out.
    if (doc.is_object()) {
        if (duplicate) return std::nullopt;
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (it.key() == "version" && !read_version(*it)) return std::nullopt;
            if (it.key() == "active" && !read_active(*it, s.active)) return std::nullopt;
            if (it.key() == "entries" && !read_entries(*it, s.entries)) return std::nullopt;
        }
        return s;
    }
    // The same document is also accepted as an array in the fixed order version, active, entries,
    // and may stop early: [1] is an empty store. store_text writes only the object form.
    if (doc.is_array()) {
        if (doc.size() > 3) return std::nullopt;
        if (doc.size() > 0 && !read_version(doc[0])) return std::nullopt;
        if (doc.size() > 1 && !read_active(doc[1], s.active)) return std::nullopt;
        if (doc.size() > 2 && !read_entries(doc[2], s.entries)) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

// The base URL rule: https:// with something after it, or plain http:// for a local model or
// for this machine's own addresses.
bool loopback_rest(std::string_view rest) {
    // The character after the host must be "/" or ":" or the text must end there.
    // "localhost:8080/v1" matches, while "localhost.example" does not, because a dot follows.
    for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
        if (starts_with(rest, host) &&
            (rest.size() == host.size() || rest[host.size()] == '/' || rest[host.size()] == ':'))
            return true;
    }
    return false;
}

bool base_url_ok(std::string_view preset_id, std::string_view value) {
    std::string low = to_lower_ascii(value);
    std::string_view rest;
    if (starts_with(low, "https://")) {
        rest = std::string_view(low).substr(8);
    } else if (starts_with(low, "http://")) {
        rest = std::string_view(low).substr(7);
        if (preset_id != "local" && !loopback_rest(rest)) return false;
    } else {
        return false;
    }
    if (rest.empty()) return false;
    char c = rest.front();
    if (c == '/' || c == '?' || c == '#' || unicode_space_at(rest, 0) > 0) return false;
    return true;
}

// Store changes are one read, a change and one write; they take turns so that two changes at
// once never overwrite one another.
std::mutex g_change_mu;

// Takes the lock for the change and the marker together, so the marker matches the latest write. A
// failed change leaves the marker as it was. The mutex is not recursive: `change` must not call
// another function that comes through here.
template <class F>
Result<OJson> change_and_mark(const std::optional<fs::path>& marker, F&& change) {
    std::lock_guard lk(g_change_mu);
    auto status = change();
    if (status) mark(marker, *status);
    return status;
}

}  // namespace

const std::vector<Preset>& presets() {
    // The ids are matched by the branches of run_provider_in and the field names "key", "model"
    // and "baseUrl" are looked up by text, so a new or renamed one needs a change there as well.
    // The table is built once and never changed, which keeps the pointers from preset() valid.
    static const std::vector<Preset> table = {
        {"anthropic", "Anthropic API key", "claude", {{"key", "API key", true, true}}},
        {"openrouter",
         "OpenRouter",
         "claude",
         {{"key", "OpenRouter key", true, true}, {"model", "Model", false, false}}},
        {"vercel",
         "Vercel AI Gateway",
         "claude",
         {{"key", "AI Gateway key", true, true}, {"model", "Model", false, false}}},
        {"gateway",
         "Other gateway",
         "claude",
         {{"baseUrl", "Base URL", false, true}, {"key", "Gateway key", true, true}}},
        {"bedrock",
         "Amazon Bedrock",
         "claude",
         {{"region", "AWS region", false, false}, {"key", "Bedrock API key", true, false}}},
        {"vertex",
         "Google Vertex AI",
         "claude",
         {{"projectId", "Google Cloud project", false, true}, {"region", "Region", false, true}}},
        {"openai", "OpenAI API key", "codex", {{"key", "API key", true, true}}},
        {"local",
         "Local model",
         "codex",
         {{"baseUrl", "Base URL", false, true},
          {"model", "Model name", false, false},
          {"key", "Key, if the server wants one", true, false}}},
    };
    return table;
}

const Preset* preset(std::string_view id) {
    for (const auto& p : presets())
        if (p.id == id) return &p;
    return nullptr;
}

bool is_id(std::string_view id) { return preset(id) != nullptr; }

std::vector<Field> fields_of(std::string_view id) {
    const Preset* p = preset(id);
    return p ? p->fields : std::vector<Field>{};
}

std::string label_of(std::string_view id) {
    const Preset* p = preset(id);
    return p ? std::string(p->label) : std::string();
}

Store parse_store(const std::optional<std::string>& text) {
    Store s;
    if (text && !text->empty())
        if (auto doc = parse_document(*text)) s = std::move(*doc);
    // The version is set to 1 whatever was read, so the next save writes 1.
    s.version = 1;
    // Entries are filtered before the active choices, because a choice only fits when its entry
    // has survived. For example, "codex" set to "openrouter" is dropped even with a saved entry,
    // since that preset belongs to "claude".
    for (auto it = s.entries.begin(); it != s.entries.end();)
        it = is_id(it->first) ? std::next(it) : s.entries.erase(it);
    for (auto it = s.active.begin(); it != s.active.end();) {
        const Preset* p = preset(it->second);
        bool fits = is_agent(it->first) && p && p->agent == it->first && s.entries.count(it->second);
        it = fits ? std::next(it) : s.active.erase(it);
    }
    return s;
}

std::string store_text(const Store& s) {
    OJson o = OJson::object();
    o["version"] = s.version;
    o["active"] = to_json(s.active);
    o["entries"] = to_json(s.entries);
    return dump_compact(o);
}

namespace {
// Every saved secret of the store becomes known to the output scrubbers.
void learn(const Store& store) {
    // Goes by the preset's field list, since the saved map does not say which values are secret.
    std::vector<std::string> values;
    for (const auto& [id, saved] : store.entries)
        for (const auto& f : fields_of(id))
            if (auto it = saved.find(std::string(f.name)); f.secret && it != saved.end() && !it->second.empty())
                values.push_back(it->second);
    learn_secrets(values);
}
}  // namespace

Result<Store> load(Vault& vault) {
    TRY(auto text, vault.read());
    Store store = parse_store(text);
    learn(store);
    return store;
}

Status save(Vault& vault, const Store& store) {
    // The secrets are passed on before the write, so they are known to the scrubbers even when the
    // write fails.
    learn(store);
    // Nothing is lost by dropping `active` here: without entries no choice could fit.
    if (store.entries.empty()) return vault.write(std::nullopt);
    return vault.write(store_text(store));
}

std::string mask_key(std::string_view value) {
    const std::string bullets = "\u2022\u2022\u2022\u2022";
    // Counts characters, not bytes. "abcdefghijkl" has 12 and ends in "ijkl" after the bullets;
    // with 11 only the bullets show, as four characters would give away a large part of a short
    // value.
    if (utf8_length(value) < 12) return bullets;
    return bullets + std::string(utf8_last(value, 4));
}

OJson status_of(const Store& store, const EnvLookup& env) {
    OJson active = OJson::object();
    // Both agents are always listed, with "subscription" standing for no active preset; mark
    // relies on that word.
    for (const char* agent : {"claude", "codex"}) {
        auto it = store.active.find(agent);
        active[agent] = it != store.active.end() ? it->second : std::string("subscription");
    }
    OJson providers = OJson::array();
    for (const auto& p : presets()) {
        std::map<std::string, std::string> shown;
        auto entry_it = store.entries.find(std::string(p.id));
        if (entry_it != store.entries.end()) {
            for (const auto& f : p.fields) {
                auto v = entry_it->second.find(std::string(f.name));
                // A field without a saved value is left out of the reply instead of being shown
                // empty.
                if (v == entry_it->second.end()) continue;
                shown[std::string(f.name)] = f.secret ? mask_key(v->second) : v->second;
            }
        }
        OJson e = OJson::object();
        e["id"] = std::string(p.id);
        e["saved"] = entry_it != store.entries.end();
        e["fields"] = to_json(shown);
        providers.push_back(std::move(e));
    }
    OJson from_shell = OJson::array();
    // One variable with a non-empty value is enough, so "claude" appears at most once.
    for (const char* name :
         {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX"}) {
        auto v = env(name);
        if (v && !v->empty()) {
            from_shell.push_back("claude");
            break;
        }
    }
    OJson o = OJson::object();
    o["active"] = std::move(active);
    o["providers"] = std::move(providers);
    o["storage"] = "keychain";
    o["fromShell"] = std::move(from_shell);
    return o;
}

Result<OJson> list_in(Vault& vault, const EnvLookup& env) {
    TRY(auto store, load(vault));
    return status_of(store, env);
}

// Builds the complete new entry in `next` and touches the store only after every check has passed,
// so a refused save changes nothing. The result replaces the old entry, which is why kept values
// have to be copied over.
Result<OJson> save_in(Vault& vault, const std::string& id, const FieldMap& fields, bool make_active) {
    const Preset* p = preset(id);
    if (!p) return fail("unknown provider '" + id + "'");
    TRY(auto store, load(vault));
    // Points into store.entries, so it may be used only until the entry is replaced below.
    const FieldMap* saved = nullptr;
    if (auto it = store.entries.find(id); it != store.entries.end()) saved = &it->second;

    FieldMap next;
    for (const auto& f : p->fields) {
        const std::string name(f.name), label(f.label);
        std::string value;
        if (auto it = fields.find(name); it != fields.end()) value = std::string(trim_unicode(it->second));
        if (value.empty()) {
            // The interface only gets masked secrets, so a blank secret means "keep the saved
            // one". A blank field that is not secret and not required is dropped, which clears its
            // old value.
            if (f.secret && saved) {
                auto old = saved->find(name);
                if (old != saved->end() && !old->second.empty()) {
                    next[name] = old->second;
                    continue;
                }
            }
            if (f.required) return fail(label + " is needed.");
            continue;
        }
        // The limit is in bytes and inclusive: 512 pass, 513 do not.
        if (value.size() > kMaxValue) return fail(label + " is too long.");
        // Only visible ASCII, 33 to 126, is accepted. Spaces at the ends were trimmed already, so
        // this catches those inside and any character outside ASCII.
        for (unsigned char c : value)
            if (c < 33 || c > 126) return fail(label + " has a space or an odd character in it. Paste it again.");
        if (name == "baseUrl" && !base_url_ok(p->id, value))
            return fail(p->id == "local" ? "The base URL must start with http:// or https://."
                                         : "The base URL must start with https://.");
        next[name] = std::move(value);
    }
    // Unknown names are refused rather than ignored, so a misspelt field is reported.
    for (const auto& [name, value] : fields) {
        bool known = false;
        for (const auto& f : p->fields) known = known || f.name == name;
        if (!known) return fail(std::string(p->label) + " has no field called " + name + ".");
    }
    // Tests `next` and not the input, so a key kept from the old entry counts too when only the
    // base URL changes to plain http.
    if (auto key = next.find("key"), url = next.find("baseUrl");
        key != next.end() && !key->second.empty() && url != next.end() && plain_http_remote(url->second))
        return fail(std::string(kKeyOverPlainHttp));
    store.entries[id] = std::move(next);
    if (make_active) store.active[std::string(p->agent)] = id;
    TRY_VOID(save(vault, store));
    return status_of(store, process_env);
}

Result<OJson> use_in(Vault& vault, const std::string& agent, const std::string& id) {
    if (!is_agent(agent)) return fail("'" + agent + "' cannot run on a key");
    TRY(auto store, load(vault));
    // "subscription" is no preset id, so it is handled before the lookup. It erases the choice and
    // keeps the saved entries for a later switch back.
    if (id == "subscription") {
        store.active.erase(agent);
    } else {
        const Preset* p = preset(id);
        if (!p) return fail("unknown provider '" + id + "'");
        if (p->agent != agent)
            return fail(std::string(p->label) + " is for " + std::string(agent_display(p->agent)) + ", not " +
                        std::string(agent_display(agent)) + ".");
        if (!store.entries.count(id)) return fail(std::string(p->label) + " has no key saved yet.");
        store.active[agent] = id;
    }
    TRY_VOID(save(vault, store));
    return status_of(store, process_env);
}

Result<OJson> remove_in(Vault& vault, const std::string& id) {
    const Preset* p = preset(id);
    if (!p) return fail("unknown provider '" + id + "'");
    TRY(auto store, load(vault));
    // Removing a preset that was never saved is no error.
    store.entries.erase(id);
    const std::string agent(p->agent);
    // The choice goes with its entry, which puts the agent back on its own sign-in. A choice of
    // another preset stays.
    if (auto it = store.active.find(agent); it != store.active.end() && it->second == id) store.active.erase(it);
    TRY_VOID(save(vault, store));
    return status_of(store, process_env);
}

Result<std::optional<std::string>> active_in(Vault& vault, const std::string& agent) {
    if (!is_agent(agent)) return fail("'" + agent + "' cannot run on a key");
    TRY(auto store, load(vault));
    auto it = store.active.find(agent);
    if (it == store.active.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

void mark(const std::optional<fs::path>& marker, const OJson& status) {
    if (!marker) return;
    bool on_key = false;
    // One agent on a preset is enough to keep the marker, whatever the other one uses.
    if (auto a = status.find("active"); a != status.end())
        for (const auto& v : *a) on_key = on_key || v != "subscription";
    std::error_code ec;
    // The file is empty because run_provider_in only asks whether it exists. Errors in writing or
    // removing it are ignored, so they do not turn a stored change into a failure.
    if (on_key) {
        (void)write_atomic(*marker, "");
    } else {
        fs::remove(*marker, ec);
    }
}

Result<OJson> save_provider_in(Vault& vault, const std::optional<fs::path>& marker, const std::string& id,
                               const FieldMap& fields, bool make_active) {
    return change_and_mark(marker, [&] { return save_in(vault, id, fields, make_active); });
}

Result<OJson> use_provider_in(Vault& vault, const std::optional<fs::path>& marker, const std::string& agent,
                              const std::string& id) {
    return change_and_mark(marker, [&] { return use_in(vault, agent, id); });
}

Result<OJson> remove_provider_in(Vault& vault, const std::optional<fs::path>& marker, const std::string& id) {
    return change_and_mark(marker, [&] { return remove_in(vault, id); });
}

bool plain_http_remote(std::string_view url) {
    std::string low = to_lower_ascii(trim_unicode(url));
    return starts_with(low, "http://") && !loopback_rest(std::string_view(low).substr(7));
}

Result<OJson> providers_status() {
    Keychain k;
    return list_in(k, process_env);
}

Result<OJson> save_provider(const std::string& id, const FieldMap& fields, bool make_active) {
    Keychain k;
    return save_provider_in(k, marker_path(), id, fields, make_active);
}

Result<OJson> use_provider(const std::string& agent, const std::string& id) {
    Keychain k;
    return use_provider_in(k, marker_path(), agent, id);
}

Result<OJson> remove_provider(const std::string& id) {
    Keychain k;
    return remove_provider_in(k, marker_path(), id);
}

Result<std::optional<std::string>> active_provider(const std::string& agent) {
    // Takes no lock and leaves the marker alone, as it only reads.
    Keychain k;
    return active_in(k, agent);
}

}  // namespace tovrin::agents

/*
 * Turns the preset an agent is set to use into what one child process needs. run_provider supplies
 * the keychain and the marker path, and run_provider_in loads the store, finds the agent's active
 * entry and fills a RunProvider in the branch for that preset id. Claude presets work through
 * environment changes alone, while Codex presets use "-c" overrides and, when a key is sent, one
 * variable. apply then puts the changes on the child's environment.
 */
#include "agents/provider_run.hpp"

#include "agents/usage.hpp"

namespace tovrin::agents {

namespace fs = std::filesystem;

namespace {

std::string value_of(const FieldMap& m, const std::string& name) {
    auto it = m.find(name);
    return it == m.end() ? std::string() : it->second;
}

// The quotes and escapes keep any saved text, such as a base URL, one string value inside a
// key=value override.
std::string json_string(const std::string& s) { return dump_compact(OJson(s)); }

// `id` goes unquoted into dotted keys such as model_providers.tovrin_openai.base_url, so it must
// hold no dot or space. With `names_key` false, env_key is left out and Codex is not told to look
// for a key variable.
std::vector<std::string> codex_provider_overrides(const std::string& id, const std::string& name,
                                                  const std::string& base, bool names_key) {
    std::vector<std::string> o = {
        "model_provider=" + json_string(id),
        "model_providers." + id + ".name=" + json_string(name),
        "model_providers." + id + ".base_url=" + json_string(base),
        "model_providers." + id + ".wire_api=" + json_string("responses"),
    };
    if (names_key) o.push_back("model_providers." + id + ".env_key=" + json_string("OPENAI_API_KEY"));
    return o;
}

}  // namespace

// An empty value still sets the variable and only nullopt removes it. Later changes win when a
// name comes twice.
void RunProvider::apply(proc::Env& child_env) const {
    for (const auto& [name, value] : env) {
        if (value)
            child_env.set(name, *value);
        else
            child_env.unset(name);
    }
}

EnvChange set(std::string name, std::string value) { return {std::move(name), std::move(value)}; }

std::vector<std::string> codex_overrides(const std::vector<std::string>& overrides) {
    std::vector<std::string> out;
    for (const auto& o : overrides) {
        out.push_back("-c");
        out.push_back(o);
    }
    return out;
}

std::vector<EnvChange> model_slots(const std::string& model) {
    return {set("ANTHROPIC_DEFAULT_OPUS_MODEL", model), set("ANTHROPIC_DEFAULT_SONNET_MODEL", model),
            set("ANTHROPIC_DEFAULT_HAIKU_MODEL", model), set("CLAUDE_CODE_SUBAGENT_MODEL", model)};
}

std::vector<std::string> secrets_of(const std::vector<Field>& fields, const FieldMap& saved) {
    std::vector<std::string> out;
    for (const auto& f : fields) {
        if (!f.secret) continue;
        auto it = saved.find(std::string(f.name));
        if (it != saved.end() && !it->second.empty()) out.push_back(it->second);
    }
    return out;
}

Result<std::optional<RunProvider>> run_provider(AgentKind kind) {
    // Answered before the Keychain is made, so a gemini run does not depend on it.
    if (kind == AgentKind::gemini) return std::optional<RunProvider>{};
    Keychain k;
    return run_provider_in(kind, k, marker_path());
}

Result<std::optional<RunProvider>> run_provider_in(AgentKind kind, Vault& vault,
                                                   const std::optional<fs::path>& marker,
                                                   const ProviderBases& bases) {
    const std::optional<RunProvider> none;
    if (kind == AgentKind::gemini) return none;
    const std::string agent = program_name(kind);

    std::error_code ec;
    Store store;
    // The error_code form does not throw: a marker that cannot be checked counts as absent and
    // takes the lenient branch below.
    if (marker && fs::exists(*marker, ec)) {
        TRY(store, load(vault));
    } else {
        auto loaded = load(vault);
        if (!loaded) return none;
        store = std::move(loaded).value();
        // A provider is in use but the marker is gone: put it back, so that a keychain failure
        // at a later run start stops that run instead of quietly running on the sign-in.
        if (!store.active.empty()) mark(marker, status_of(store, process_env));
    }

    auto active = store.active.find(agent);
    if (active == store.active.end()) return none;
    const std::string id = active->second;
    auto entry_it = store.entries.find(id);
    if (entry_it == store.entries.end()) return none;
    const FieldMap& e = entry_it->second;
    const std::string key = value_of(e, "key");
    const std::string model = value_of(e, "model");

    RunProvider rp;
    auto& env = rp.env;
    // Appends to `env`, so it must run after a branch has assigned the list; an assignment
    // afterwards would drop the model variables.
    auto slots = [&] {
        if (!model.empty())
            for (auto& c : model_slots(model)) env.push_back(std::move(c));
    };
    if (id == "anthropic") {
        // The two removals keep a base URL or token inherited from the shell from being combined
        // with the saved key.
        env = {set("ANTHROPIC_API_KEY", key), {"ANTHROPIC_BASE_URL", std::nullopt},
               {"ANTHROPIC_AUTH_TOKEN", std::nullopt}};
    } else if (id == "openrouter") {
        // The key travels as the auth token here, and the empty ANTHROPIC_API_KEY overrides one
        // inherited from the shell.
        env = {set("ANTHROPIC_BASE_URL", bases.openrouter), set("ANTHROPIC_AUTH_TOKEN", key),
               set("ANTHROPIC_API_KEY", "")};
        slots();
    } else if (id == "vercel") {
        env = {set("ANTHROPIC_BASE_URL", bases.vercel), set("ANTHROPIC_AUTH_TOKEN", key),
               set("ANTHROPIC_API_KEY", ""), set("CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY", "1")};
        slots();
    } else if (id == "gateway") {
        env = {set("ANTHROPIC_BASE_URL", value_of(e, "baseUrl")), set("ANTHROPIC_AUTH_TOKEN", key),
               set("ANTHROPIC_API_KEY", "")};
    } else if (id == "bedrock") {
        // Region and key are both optional. Whatever is not saved is left as the child inherits
        // it, since apply touches only the listed names.
        env = {set("CLAUDE_CODE_USE_BEDROCK", "1")};
        if (auto region = value_of(e, "region"); !region.empty()) env.push_back(set("AWS_REGION", region));
        if (!key.empty()) env.push_back(set("AWS_BEARER_TOKEN_BEDROCK", key));
    } else if (id == "vertex") {
        env = {set("CLAUDE_CODE_USE_VERTEX", "1"), set("CLOUD_ML_REGION", value_of(e, "region")),
               set("ANTHROPIC_VERTEX_PROJECT_ID", value_of(e, "projectId"))};
    } else if (id == "openai") {
        // The key goes into the environment and the override only names its variable, which keeps
        // the key off the command line.
        env = {set("OPENAI_API_KEY", key)};
        rp.args = codex_overrides(codex_provider_overrides("tovrin_openai", "OpenAI", bases.openai, true));
    } else if (id == "local") {
        // A key saved before plain http to another machine was refused never travels in clear.
        const std::string base = value_of(e, "baseUrl");
        const bool send_key = !key.empty() && !plain_http_remote(base);
        if (send_key) env = {set("OPENAI_API_KEY", key)};
        rp.args = codex_overrides(codex_provider_overrides("tovrin_local", "Local model", base, send_key));
        if (!model.empty()) rp.model = model;
    }
    // Covers each saved secret of the preset, even a key that was held back above.
    rp.secrets = secrets_of(fields_of(id), e);
    return std::optional<RunProvider>(std::move(rp));
}

}  // namespace tovrin::agents

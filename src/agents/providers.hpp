// Model providers: eight presets whose saved fields (keys, base URLs, models) live as one
// document in the keychain, which preset each agent runs on, and the interface's commands over
// them. Keys never go back to the interface in clear: every reply shows secret fields masked.
#pragma once

#include "agents/child.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/keychain.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

struct Field {
    std::string_view name;
    std::string_view label;
    bool secret = false;
    bool required = false;
};

struct Preset {
    std::string_view id;
    std::string_view label;
    std::string_view agent;  // "claude" or "codex"
    std::vector<Field> fields;
};

// The eight presets, in the order every status lists them.
const std::vector<Preset>& presets();
const Preset* preset(std::string_view id);
bool is_id(std::string_view id);
// The preset's fields in order; empty for a text that is no preset id.
std::vector<Field> fields_of(std::string_view id);
// The preset's label; empty for a text that is no preset id.
std::string label_of(std::string_view id);

using FieldMap = std::map<std::string, std::string>;

struct Store {
    unsigned version = 1;
    std::map<std::string, std::string> active;  // agent -> preset id
    std::map<std::string, FieldMap> entries;    // preset id -> saved fields
};

// The store as read from the keychain: a text that is no store document reads as the empty
// store; entries of unknown presets, and active choices that do not fit, are dropped.
Store parse_store(const std::optional<std::string>& text);
// Compact JSON, members "version", "active", "entries".
std::string store_text(const Store& s);

Result<Store> load(Vault& vault);
// An empty store deletes the item.
Status save(Vault& vault, const Store& store);

// Looks a variable up in some environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// A base URL on plain http to a host other than this computer: a key is never sent there.
bool plain_http_remote(std::string_view url);
inline constexpr std::string_view kKeyOverPlainHttp =
    "A key is only sent over https:// or to this computer. Use an https:// address, or leave the key empty.";

// "••••", followed by the last four characters when the value has 12 characters or more.
std::string mask_key(std::string_view value);

// The reply of providers_status, save_provider, use_provider and remove_provider.
OJson status_of(const Store& store, const EnvLookup& env);

Result<OJson> list_in(Vault& vault, const EnvLookup& env);
Result<OJson> save_in(Vault& vault, const std::string& id, const FieldMap& fields, bool make_active);
Result<OJson> use_in(Vault& vault, const std::string& agent, const std::string& id);
Result<OJson> remove_in(Vault& vault, const std::string& id);
// The agent's active preset id, or nothing on its own sign-in.
Result<std::optional<std::string>> active_in(Vault& vault, const std::string& agent);

// Keeps the marker file up to date: present while some agent runs on a preset.
void mark(const std::optional<std::filesystem::path>& marker, const OJson& status);

// The commands: the keychain as the vault, the process environment, and the marker beside the
// usage file. Changes of the store take turns, so two saves at once never lose one another.
Result<OJson> providers_status();
Result<OJson> save_provider(const std::string& id, const FieldMap& fields, bool make_active);
Result<OJson> use_provider(const std::string& agent, const std::string& id);
Result<OJson> remove_provider(const std::string& id);
Result<std::optional<std::string>> active_provider(const std::string& agent);

// The same, on another vault and marker (the commands call these).
Result<OJson> save_provider_in(Vault& vault, const std::optional<std::filesystem::path>& marker,
                               const std::string& id, const FieldMap& fields, bool make_active);
Result<OJson> use_provider_in(Vault& vault, const std::optional<std::filesystem::path>& marker,
                              const std::string& agent, const std::string& id);
Result<OJson> remove_provider_in(Vault& vault, const std::optional<std::filesystem::path>& marker,
                                 const std::string& id);

}  // namespace tovrin::agents

/*
 * Puts a name check in front of the secret store, so that an item is reached through entry or
 * page_entry. get_secret and set_secret use page_entry, which keeps them away from the provider
 * store's item; Keychain uses entry with that one fixed account and adds context to the store's
 * error texts.
 */
#include "agents/keychain.hpp"

#ifndef TOVRIN_BUNDLE_ID
#define TOVRIN_BUNDLE_ID "app.tovrin.studio"
#endif

namespace tovrin::agents {

const std::string& bundle_id() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string id = TOVRIN_BUNDLE_ID;
    return id;
}

bool valid_secret_name(std::string_view name) {
    if (name.empty() || name.size() > 100) return false;
    // Unsigned, so bytes of non-ASCII characters are 128 or more and fail each range.
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<KeychainEntry> entry(const std::string& name, SecretStore& store) {
    if (!valid_secret_name(name)) return fail("not a valid secret name");
    return KeychainEntry(store, name);
}

Result<KeychainEntry> page_entry(const std::string& name, SecretStore& store) {
    // This account passes valid_secret_name, so it has to be refused here by comparison.
    if (name == kProvidersAccount) return fail("not a valid secret name");
    return entry(name, store);
}

Result<std::optional<std::string>> get_secret(const std::string& key) {
    TRY(auto e, page_entry(key));
    return e.get();
}

Status set_secret(const std::string& key, const std::optional<std::string>& value) {
    TRY(auto e, page_entry(key));
    return value ? e.set(*value) : e.remove();
}

Result<std::optional<std::string>> Keychain::read() {
    TRY(auto e, entry(std::string(kProvidersAccount), store_));
    auto r = e.get();
    if (!r) return fail("could not read your saved keys from the keychain: " + r.error());
    // A missing item is a success with nothing in it, passed on as such.
    return r;
}

Status Keychain::write(const std::optional<std::string>& text) {
    TRY(auto e, entry(std::string(kProvidersAccount), store_));
    if (text) {
        if (auto s = e.set(*text); !s) return fail("could not save to the keychain: " + s.error());
        return {};
    }
    if (auto s = e.remove(); !s) return fail("could not remove the key from the keychain: " + s.error());
    return {};
}

}  // namespace tovrin::agents

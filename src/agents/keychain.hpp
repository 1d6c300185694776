// Secrets kept in the platform's secret store: generic passwords identified by a service (the
// application's bundle identifier) and an account (the secret's name). Named secrets for the
// interface, and the one item that holds the provider store, go through here. There is no
// fallback: a store that cannot be reached is an error, never a plain file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin::agents {

// The platform's secret store. Messages are the platform's own error texts.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or nothing when no item exists.
    virtual Result<std::optional<std::string>> get(const std::string& service, const std::string& account) = 0;
    // Creates or replaces the item.
    virtual Status set(const std::string& service, const std::string& account, const std::string& value) = 0;
    // Deletes the item; an item that does not exist is not an error.
    virtual Status remove(const std::string& service, const std::string& account) = 0;
};

// The Secret Service (libsecret) on Linux: platform/secret_store_libsecret.cpp.
SecretStore& platform_secret_store();

// The service of every item: the application's bundle identifier.
const std::string& bundle_id();

// The account under which the provider store lives; refused for the interface's own secrets.
inline constexpr std::string_view kProvidersAccount = "tovrin.providers";

// 1 to 100 characters, each an ASCII letter, digit, "-", "." or "_".
bool valid_secret_name(std::string_view name);

// One item of the secret store.
class KeychainEntry {
public:
    KeychainEntry(SecretStore& store, std::string account) : store_(&store), account_(std::move(account)) {}
    Result<std::optional<std::string>> get() const { return store_->get(bundle_id(), account_); }
    Status set(const std::string& value) const { return store_->set(bundle_id(), account_, value); }
    Status remove() const { return store_->remove(bundle_id(), account_); }
    const std::string& account() const { return account_; }

private:
    SecretStore* store_;
    std::string account_;
};

// "not a valid secret name" unless the name passes the rule.
Result<KeychainEntry> entry(const std::string& name, SecretStore& store = platform_secret_store());
// As `entry`, and also refuses the provider store's account.
Result<KeychainEntry> page_entry(const std::string& name, SecretStore& store = platform_secret_store());

// The interface's named secrets: the stored text, or null when none is stored.
Result<std::optional<std::string>> get_secret(const std::string& key);
// A text creates or replaces the item; nothing deletes it.
Status set_secret(const std::string& key, const std::optional<std::string>& value);

// Where the provider store lives: one document, read whole and written whole.
class Vault {
public:
    virtual ~Vault() = default;
    // The stored text, or nothing when there is none.
    virtual Result<std::optional<std::string>> read() = 0;
    // A text replaces the document; nothing deletes it.
    virtual Status write(const std::optional<std::string>& text) = 0;
};

// The provider store as the keychain item "tovrin.providers".
class Keychain : public Vault {
public:
    explicit Keychain(SecretStore& store = platform_secret_store()) : store_(store) {}
    Result<std::optional<std::string>> read() override;
    Status write(const std::optional<std::string>& text) override;

private:
    SecretStore& store_;
};

}  // namespace tovrin::agents

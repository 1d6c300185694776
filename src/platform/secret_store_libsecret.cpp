// The secret store on Linux: the Secret Service over D-Bus, through libsecret. Items are
// generic passwords with the attributes "service" and "account".
#include <libsecret/secret.h>

#include <mutex>

#include "agents/keychain.hpp"

namespace tovrin::agents {

namespace {

// The null-named entry ends the attribute list. The schema is static because libsecret is handed
// its address on each call.
const SecretSchema* schema() {
    // Items are found by their two attributes alone, whoever stored them.
    static const SecretSchema s = {
        "app.tovrin.studio.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

// Takes ownership of `err`: the message is copied out before the free, so callers must not touch
// the error afterwards.
std::string take_message(GError* err) {
    std::string m = err && err->message ? err->message : "unknown error";
    if (err) g_error_free(err);
    return m;
}

class LibsecretStore : public SecretStore {
public:
    Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override {
        std::lock_guard lk(mu_);
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
        if (err) return fail(take_message(err));
        // No error and no password means there is no such item: success with an empty optional,
        // which callers can tell from a stored empty string.
        if (!pw) return std::optional<std::string>{};
        std::string value(pw);
        secret_password_free(pw);
        return std::optional<std::string>(std::move(value));
    }

    Status set(const std::string& service, const std::string& account, const std::string& value) override {
        std::lock_guard lk(mu_);
        GError* err = nullptr;
        // The label is for people browsing the keyring; no lookup here uses it.
        std::string label = service + ": " + account;
        // An item already stored under the same two attributes is updated, not doubled.
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &err, "service", service.c_str(), "account",
                                                 account.c_str(), nullptr);
        if (err) return fail(take_message(err));
        if (!ok) return fail("the secret service did not store the item");
        return {};
    }

    Status remove(const std::string& service, const std::string& account) override {
        std::lock_guard lk(mu_);
        GError* err = nullptr;
        // The returned flag is ignored: clearing an item that does not exist gives FALSE without
        // an error, and that counts as removed.
        secret_password_clear_sync(schema(), nullptr, &err, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (err) return fail(take_message(err));
        return {};
    }

private:
    // One call at a time: the calls share libsecret's service connection.
    std::mutex mu_;
};

}  // namespace

// One store for the process, built on first use, so all callers share the one mutex.
SecretStore& platform_secret_store() {
    static LibsecretStore store;
    return store;
}

}  // namespace tovrin::agents

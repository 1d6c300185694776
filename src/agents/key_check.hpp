// Whether a saved provider key still works: one authenticated request to the provider's API
// through the system's curl. The key travels on curl's standard input, never in its arguments.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/keychain.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

// The providers' API hosts.
struct ProviderHosts {
    std::string anthropic = "api.anthropic.com";
    std::string openai = "api.openai.com";
    std::string openrouter = "openrouter.ai";
};

struct VerifyRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The request that checks a key of this preset; nothing for presets without a check.
std::optional<VerifyRequest> verify_request(const std::string& id, const std::string& key,
                                            const ProviderHosts& hosts = {});
// curl's configuration text for the request: `url = "..."` and `header = "name: value"` lines,
// backslashes and double quotes escaped.
std::string curl_config(const VerifyRequest& req);
// "ok" for 200 to 299, "refused" for 401 and 403, "unclear" for anything else.
std::string verdict_of(const std::string& curl_output);

// "ok", "refused" or "unclear" for one key, without reading or changing the store.
std::string check_key(const std::string& id, const std::string& key, const ProviderHosts& hosts = {});
// "ok", "refused" or "unclear" for the saved key; fails only when the store cannot be read.
Result<std::string> check_in(Vault& vault, const std::string& id, const ProviderHosts& hosts = {});
// With `candidate`, checks that key instead of the saved one, so a new key can be tried before it
// replaces a key that works.
Result<std::string> check_provider(const std::string& id, const std::optional<std::string>& candidate = std::nullopt);

}  // namespace tovrin::agents

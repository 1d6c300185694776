/*
 * Finds out whether a provider key works by running curl once and reducing the HTTP status it
 * prints to one word. check_provider takes either a candidate key or, through check_in, the saved
 * one; both end in check_key, which chains verify_request, curl_config and verdict_of. An unknown
 * id, an empty key or a run that gives no usable status is "unclear" rather than an error, so the
 * one error left is a store that cannot be loaded.
 */
#include "agents/key_check.hpp"

#include "agents/providers.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

using namespace std::chrono_literals;

namespace {

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::optional<VerifyRequest> verify_request(const std::string& id, const std::string& key,
                                            const ProviderHosts& hosts) {
    if (id == "anthropic")
        return VerifyRequest{"https://" + hosts.anthropic + "/v1/models",
                             {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}}};
    if (id == "openai")
        return VerifyRequest{"https://" + hosts.openai + "/v1/models", {{"authorization", "Bearer " + key}}};
    if (id == "openrouter")
        return VerifyRequest{"https://" + hosts.openrouter + "/api/v1/key", {{"authorization", "Bearer " + key}}};
    return std::nullopt;
}

std::string curl_config(const VerifyRequest& req) {
    std::string cfg = "url = \"" + escaped(req.url) + "\"\n";
    for (const auto& [name, value] : req.headers)
        cfg += "header = \"" + escaped(name) + ": " + escaped(value) + "\"\n";
    return cfg;
}

std::string verdict_of(const std::string& curl_output) {
    std::string text = utf8_lossy(curl_output);
    // `t` is a view into `text`, so `text` has to live until the digits are read.
    std::string_view t = trim_unicode(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return "unclear";
    unsigned code = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return "unclear";
        code = code * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so a long run of digits stops here before `code` can wrap:
        // 65536 is given up at its fifth digit.
        if (code > 65535) return "unclear";
    }
    if (code == 401 || code == 403) return "refused";
    if (code >= 200 && code <= 299) return "ok";
    // Redirects and server errors end here, and so does the 000 curl prints when no response
    // arrived.
    return "unclear";
}

Result<std::string> check_in(Vault& vault, const std::string& id, const ProviderHosts& hosts) {
    TRY(auto store, load(vault));
    auto entry = store.entries.find(id);
    if (entry == store.entries.end()) return std::string("unclear");
    auto key = entry->second.find("key");
    if (key == entry->second.end() || key->second.empty()) return std::string("unclear");
    return check_key(id, key->second, hosts);
}

std::string check_key(const std::string& id, const std::string& key, const ProviderHosts& hosts) {
    std::string trimmed(trim_unicode(key));
    if (trimmed.empty()) return "unclear";
    auto req = verify_request(id, trimmed, hosts);
    if (!req) return "unclear";

    // curl comes from the application's own search path and environment.
    proc::Command cmd;
    cmd.program = "curl";
    // The body is discarded and -w prints the status, so standard output holds the code alone.
    cmd.args = {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "-m", "6", "-K", "-"};
    proc::RunOptions o;
    o.input = curl_config(*req);
    o.capture_err = false;
    // curl stops itself after 6 s; this only keeps a curl that ignores that from holding a
    // worker for ever.
    o.limit = 30s;
    auto r = proc::run(cmd, o);
    using End = proc::RunResult::End;
    // curl's exit status is not examined: a failed connection also counts as Exited, and its
    // printed code decides.
    if (r.end != End::Exited && r.end != End::Signaled) return "unclear";
    return verdict_of(r.out);
}

Result<std::string> check_provider(const std::string& id, const std::optional<std::string>& candidate) {
    // An empty candidate still counts as one: it gives "unclear" and the keychain is not opened.
    if (candidate) return check_key(id, *candidate);
    Keychain k;
    return check_in(k, id);
}

}  // namespace tovrin::agents

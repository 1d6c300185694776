// The records of agent setup, agent runs and version control that cross the command surface:
// run requests and follow-up turns the interface sends, and the found agents, repository
// facts, worktrees and folder sizes the backend answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace tovrin::model {

// The enumerators and the strings in EnumNames below are two separate lists kept in the same
// order: position 0 is claude in both, position 2 is gemini in both. Add, remove or move a value
// in both at once.
enum class AgentKind { claude, codex, gemini };
template <>
struct EnumNames<AgentKind> {
    static constexpr std::string_view type = "AgentKind";
    static constexpr std::array<std::string_view, 3> names = {"claude", "codex", "gemini"};
};

enum class PermissionMode { plan, accept_edits, bypass_permissions };
template <>
struct EnumNames<PermissionMode> {
    static constexpr std::string_view type = "PermissionMode";
    // These strings are spelled in camel case while the enumerators use underscores, so position 1
    // pairs accept_edits with "acceptEdits". Renaming an enumerator leaves the text unchanged;
    // changing a string here changes what the interface must send.
    static constexpr std::array<std::string_view, 3> names = {"plan", "acceptEdits", "bypassPermissions"};
};

// Reasoning effort, lowest first.
enum class Effort { low, medium, high, xhigh, max, ultracode };
// Scoped enumerators compare by declaration order, so Effort::high < Effort::max holds. A new
// level therefore goes at its rank, not at the end, and its name goes at the same position in the
// array, whose size of 6 must grow with it.
template <>
struct EnumNames<Effort> {
    static constexpr std::string_view type = "Effort";
    static constexpr std::array<std::string_view, 6> names = {"low", "medium", "high",
                                                              "xhigh", "max", "ultracode"};
};

struct RunContext {
    std::vector<std::string> folders;
    std::vector<std::string> skills;
    std::vector<std::string> images;
    std::vector<std::string> nodes;
    std::optional<std::string> flow;
    // Memberwise comparison, so the order inside the lists counts: folders {"a", "b"} and {"b",
    // "a"} make two contexts unequal.
    bool operator==(const RunContext&) const = default;
};
// The specialisation follows the struct because pointers to members need the complete type. Each
// entry ties a key to a member, so the key stays the same when the C++ member is renamed, and a
// new member stays out of the record until it is listed here.
template <>
struct Fields<RunContext> {
    static constexpr std::string_view name = "RunContext";
    // The four lists are entered as defaulted because an empty vector already expresses "none";
    // flow is a std::optional, which keeps an absent flow distinct from an empty string.
    static constexpr auto list = std::tuple{
        defaulted("folders", &RunContext::folders), defaulted("skills", &RunContext::skills),
        defaulted("images", &RunContext::images),   defaulted("nodes", &RunContext::nodes),
        optional("flow", &RunContext::flow)};
};

struct RunRequest {
    // This initialiser matters to requests built in C++; the field list below enters agent as
    // required, so a sender has to name it.
    AgentKind agent = AgentKind::claude;
    std::string cwd;
    std::string prompt;
    std::optional<std::string> model;
    std::optional<Effort> effort;
    std::optional<PermissionMode> permission;
    std::optional<std::string> resume;
    // An absent context and a present but empty one are different values: std::nullopt does not
    // compare equal to RunContext{}.
    std::optional<RunContext> context;
    bool operator==(const RunRequest&) const = default;
};
template <>
struct Fields<RunRequest> {
    static constexpr std::string_view name = "RunRequest";
    // Agent, cwd and prompt are the required part of a request. The other five are std::optional
    // members, so code that starts a run can tell "not chosen" from a chosen value and must handle
    // both.
    static constexpr auto list = std::tuple{
        required("agent", &RunRequest::agent),       required("cwd", &RunRequest::cwd),
        required("prompt", &RunRequest::prompt),     optional("model", &RunRequest::model),
        optional("effort", &RunRequest::effort),     optional("permission", &RunRequest::permission),
        optional("resume", &RunRequest::resume),     optional("context", &RunRequest::context)};
};

struct MediaRef {
    // A plain string rather than an enum, so the type itself does not restrict the kinds. It is
    // entered as defaulted, and code that reads it must expect an empty string.
    std::string kind;
    // Path and url are independent optionals: the type permits both, one or neither, so a reader
    // has to test before using them.
    std::optional<std::string> path;
    std::optional<std::string> url;
    std::optional<std::string> note;
    bool operator==(const MediaRef&) const = default;
};
template <>
struct Fields<MediaRef> {
    static constexpr std::string_view name = "MediaRef";
    static constexpr auto list =
        std::tuple{defaulted("kind", &MediaRef::kind), optional("path", &MediaRef::path),
                   optional("url", &MediaRef::url), optional("note", &MediaRef::note)};
};

// A follow-up turn; an empty object is a valid turn.
struct TurnInput {
    std::string text;
    std::vector<MediaRef> media;
    std::optional<std::string> flow;
    std::optional<std::string> model;
    std::optional<Effort> effort;
    bool operator==(const TurnInput&) const = default;
};
template <>
struct Fields<TurnInput> {
    static constexpr std::string_view name = "TurnInput";
    // Nothing in this list is required, which is what lets an empty object stand for a turn.
    // Adding a required field here would break that rule.
    static constexpr auto list =
        std::tuple{defaulted("text", &TurnInput::text), defaulted("media", &TurnInput::media),
                   optional("flow", &TurnInput::flow), optional("model", &TurnInput::model),
                   optional("effort", &TurnInput::effort)};
};

struct ModelOption {
    std::string id;
    std::string label;
    bool operator==(const ModelOption&) const = default;
};
template <>
struct Fields<ModelOption> {
    static constexpr std::string_view name = "ModelOption";
    static constexpr auto list =
        std::tuple{required("id", &ModelOption::id), required("label", &ModelOption::label)};
};

struct AgentCli {
    AgentKind kind = AgentKind::claude;
    std::string bin;
    std::string version;
    // The key is required, but the list may be empty; an agent without model options is still a
    // valid record.
    std::vector<ModelOption> models;
    std::optional<std::string> harness;  // the warning that runs start without the design harness
    bool operator==(const AgentCli&) const = default;
};
template <>
struct Fields<AgentCli> {
    static constexpr std::string_view name = "AgentCli";
    static constexpr auto list =
        std::tuple{required("kind", &AgentCli::kind), required("bin", &AgentCli::bin),
                   required("version", &AgentCli::version), required("models", &AgentCli::models),
                   optional("harness", &AgentCli::harness)};
};

struct Head {
    std::string sha;
    std::string subject;
    bool operator==(const Head&) const = default;
};
template <>
struct Fields<Head> {
    static constexpr std::string_view name = "Head";
    static constexpr auto list = std::tuple{required("sha", &Head::sha), required("subject", &Head::subject)};
};

struct RepoInfo {
    // A default-constructed value describes a folder that is not a repository: false, empty
    // strings, no branches, no head and a dirty count of zero.
    bool isRepo = false;
    std::string name;
    std::string branch;
    std::vector<std::string> branches;
    std::optional<Head> head;  // written as null when there is no commit
    std::uint64_t dirty = 0;
    bool operator==(const RepoInfo&) const = default;
};
template <>
struct Fields<RepoInfo> {
    static constexpr std::string_view name = "RepoInfo";
    // Head is entered as nullable, unlike the optional members of the other records, so its key
    // stays present with null as the value. The remaining keys are required even when isRepo is
    // false.
    static constexpr auto list =
        std::tuple{required("isRepo", &RepoInfo::isRepo), required("name", &RepoInfo::name),
                   required("branch", &RepoInfo::branch), required("branches", &RepoInfo::branches),
                   nullable("head", &RepoInfo::head), required("dirty", &RepoInfo::dirty)};
};

struct Worktree {
    std::string path;
    std::string branch;
    bool operator==(const Worktree&) const = default;
};
template <>
struct Fields<Worktree> {
    static constexpr std::string_view name = "Worktree";
    static constexpr auto list =
        std::tuple{required("path", &Worktree::path), required("branch", &Worktree::branch)};
};

struct FolderEntry {
    std::string path;
    // Unsigned 64-bit, so subtracting a larger count from a smaller one wraps to a huge number
    // instead of going negative.
    std::uint64_t files = 0;
    bool operator==(const FolderEntry&) const = default;
};
template <>
struct Fields<FolderEntry> {
    static constexpr std::string_view name = "FolderEntry";
    static constexpr auto list =
        std::tuple{required("path", &FolderEntry::path), required("files", &FolderEntry::files)};
};

}  // namespace tovrin::model

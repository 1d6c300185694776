// The records the terminal host exchanges with the interface and the agents, and their JSON
// forms: the terminal record of a node, open requests, the interface's view of a terminal,
// "terminal" event payloads, approvals and inbox receipts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace tovrin::terminal {

enum class TerminalStatus { Pending, Running, Exited };
std::string_view status_text(TerminalStatus s);

// The terminal's own record, kept under `terminal` in the node's node.json.
struct TerminalMeta {
    std::string cwd;
    std::string shell;
    std::optional<std::string> command;
    TerminalStatus status = TerminalStatus::Running;
    // Absent, null (ended without an exit code: by a signal, or lost), or the code.
    std::optional<std::optional<std::int64_t>> exit_code;
    std::optional<std::string> signal;
    std::optional<std::int64_t> pid;
    std::uint32_t cols = 120;
    std::uint32_t rows = 32;
    std::optional<std::string> started_at;
    std::optional<std::string> ended_at;
    std::optional<std::string> by;
};

// A request to open or restart a terminal; every member optional.
struct TerminalOpenRequest {
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> cwd;
    std::optional<std::string> command;
    std::optional<double> cols;
    std::optional<double> rows;
    std::optional<std::string> by;
};

struct TerminalInfo {
    std::string id;
    std::string title;
    TerminalMeta meta;
    std::uint64_t total = 0;
    bool live = false;
};

enum class ApprovalKind { Open, Send };
enum class ApprovalScope { Once, Terminal };
std::string_view kind_text(ApprovalKind k);
std::string_view scope_text(ApprovalScope s);

struct TerminalApproval {
    std::string id;
    std::string terminal;
    ApprovalKind kind = ApprovalKind::Open;
    std::string text;
    std::string by;
    bool destructive = false;
    std::vector<std::string> reasons;
    std::string at;
    std::string expires_at;
};

enum class ReceiptStatus { Opened, Sent, Declined, Expired, Error };
std::string_view receipt_status_text(ReceiptStatus s);

// The answer to one agent request, written to the inbox's done/<id>.json.
struct TerminalReceipt {
    std::string id;
    ReceiptStatus status = ReceiptStatus::Error;
    std::optional<std::string> terminal;
    std::optional<std::uint64_t> offset;
    std::optional<std::string> message;
};
// Compact JSON followed by one line feed.
std::string receipt_line(const TerminalReceipt& r);

// A tail of a terminal's output: `offset` is the log offset just after the last byte of `data`.
struct Replay {
    std::string data;
    std::uint64_t offset = 0;
};

// Payloads of the "terminal" event.
OJson data_event(const std::string& root, const std::string& id, const std::string& data,
                 std::uint64_t offset);
OJson state_event(const std::string& root, const TerminalInfo& info);
OJson removed_event(const std::string& root, const std::string& id);
OJson approval_event(const std::string& root, const TerminalApproval& approval);
OJson resolved_event(const std::string& root, const std::string& request_id, bool allow,
                     ApprovalScope scope);

// Delivers one "terminal" event payload to the interface; callable from any thread.
using Emit = std::function<void(const OJson&)>;

using Key = std::pair<std::string, std::string>;  // (project root text, node or request id)
inline Key key_of(const std::string& root, const std::string& id) { return {root, id}; }

}  // namespace tovrin::terminal

namespace tovrin {

template <>
struct JsonCodec<terminal::TerminalMeta> {
    static OJson write(const terminal::TerminalMeta& m);
};
template <>
struct JsonCodec<terminal::TerminalOpenRequest> {
    static Result<terminal::TerminalOpenRequest> read(const Json& v);
};
template <>
struct JsonCodec<terminal::TerminalInfo> {
    static OJson write(const terminal::TerminalInfo& i);
};
template <>
struct JsonCodec<terminal::ApprovalScope> {
    static Result<terminal::ApprovalScope> read(const Json& v);
    static OJson write(terminal::ApprovalScope s) { return std::string(terminal::scope_text(s)); }
};
template <>
struct JsonCodec<terminal::TerminalApproval> {
    static OJson write(const terminal::TerminalApproval& a);
};
template <>
struct JsonCodec<terminal::TerminalReceipt> {
    static OJson write(const terminal::TerminalReceipt& r);
};
template <>
struct JsonCodec<terminal::Replay> {
    static OJson write(const terminal::Replay& r);
};

}  // namespace tovrin

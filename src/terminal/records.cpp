/*
 * Turns the terminal records into JSON and reads open requests and approval scopes back from it.
 * The text functions give each enum its word in the JSON; the event builders start from event(),
 * which sets type and root, then add their own members, nesting whole records through to_json().
 * The codecs at the end do that conversion: writers leave an empty optional out, and readers
 * return an error for a wrong type. Nothing here keeps state between calls.
 */
#include "terminal/records.hpp"

namespace tovrin::terminal {

std::string_view status_text(TerminalStatus s) {
    switch (s) {
        case TerminalStatus::Pending: return "pending";
        case TerminalStatus::Running: return "running";
        case TerminalStatus::Exited: return "exited";
    }
    // Reached only by a value outside the enumerators; normalise_meta() likewise reads an unknown
    // status as running.
    return "running";
}

std::string_view kind_text(ApprovalKind k) { return k == ApprovalKind::Open ? "open" : "send"; }
std::string_view scope_text(ApprovalScope s) {
    return s == ApprovalScope::Once ? "once" : "terminal";
}

std::string_view receipt_status_text(ReceiptStatus s) {
    switch (s) {
        case ReceiptStatus::Opened: return "opened";
        case ReceiptStatus::Sent: return "sent";
        case ReceiptStatus::Declined: return "declined";
        case ReceiptStatus::Expired: return "expired";
        case ReceiptStatus::Error: return "error";
    }
    // A value outside the enumerators reads as a failure, not as a request that went through.
    return "error";
}

std::string receipt_line(const TerminalReceipt& r) { return dump_compact(to_json(r)) + "\n"; }

namespace {
OJson event(std::string_view type, const std::string& root) {
    OJson e = OJson::object();
    e["type"] = type;
    e["root"] = root;
    return e;
}
}  // namespace

OJson data_event(const std::string& root, const std::string& id, const std::string& data,
                 std::uint64_t offset) {
    OJson e = event("data", root);
    e["id"] = id;
    e["data"] = data;
    e["offset"] = offset;
    return e;
}

OJson state_event(const std::string& root, const TerminalInfo& info) {
    OJson e = event("state", root);
    e["info"] = to_json(info);
    return e;
}

OJson removed_event(const std::string& root, const std::string& id) {
    OJson e = event("removed", root);
    e["id"] = id;
    return e;
}

OJson approval_event(const std::string& root, const TerminalApproval& approval) {
    OJson e = event("approval", root);
    e["approval"] = to_json(approval);
    return e;
}

OJson resolved_event(const std::string& root, const std::string& request_id, bool allow,
                     ApprovalScope scope) {
    // The request goes under requestId here, not under id as in the data and removed events.
    OJson e = event("approval-resolved", root);
    e["requestId"] = request_id;
    e["allow"] = allow;
    e["scope"] = scope_text(scope);
    return e;
}

}  // namespace tovrin::terminal

namespace tovrin {

using namespace terminal;

OJson JsonCodec<TerminalMeta>::write(const TerminalMeta& m) {
    OJson o = OJson::object();
    o["cwd"] = m.cwd;
    o["shell"] = m.shell;
    if (m.command) o["command"] = *m.command;
    o["status"] = status_text(m.status);
    // An empty outer optional writes no member, an empty inner one writes null, and a code of 0
    // writes 0, because presence is tested and not the value. normalise_meta() reads all three
    // back as the same states.
    if (m.exit_code) o["exitCode"] = *m.exit_code ? OJson(**m.exit_code) : OJson(nullptr);
    if (m.signal) o["signal"] = *m.signal;
    if (m.pid) o["pid"] = *m.pid;
    o["cols"] = m.cols;
    o["rows"] = m.rows;
    if (m.started_at) o["startedAt"] = *m.started_at;
    if (m.ended_at) o["endedAt"] = *m.ended_at;
    if (m.by) o["by"] = *m.by;
    return o;
}

Result<TerminalOpenRequest> JsonCodec<TerminalOpenRequest>::read(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "struct TerminalOpenRequest");
    TerminalOpenRequest r;
    auto text = [&](const char* key, std::optional<std::string>& out) -> Status {
        auto it = v.find(key);
        // An absent member leaves the field empty and counts as success.
        if (it == v.end()) return {};
        auto x = from_json<std::optional<std::string>>(*it);
        if (!x) return x.take_error();
        out = std::move(*x);
        return {};
    };
    auto number = [&](const char* key, std::optional<double>& out) -> Status {
        auto it = v.find(key);
        if (it == v.end()) return {};
        auto x = from_json<std::optional<double>>(*it);
        if (!x) return x.take_error();
        out = *x;
        return {};
    };
    TRY_VOID(text("id", r.id));
    TRY_VOID(text("title", r.title));
    TRY_VOID(text("cwd", r.cwd));
    TRY_VOID(text("command", r.command));
    TRY_VOID(number("cols", r.cols));
    TRY_VOID(number("rows", r.rows));
    TRY_VOID(text("by", r.by));
    return r;
}

// The stored record is nested under meta, which keeps it apart from total and live, the values
// worked out when the terminal is listed.
OJson JsonCodec<TerminalInfo>::write(const TerminalInfo& i) {
    OJson o = OJson::object();
    o["id"] = i.id;
    o["title"] = i.title;
    o["meta"] = to_json(i.meta);
    o["total"] = i.total;
    o["live"] = i.live;
    return o;
}

// The match is exact and case-sensitive, so "Once" gives an error that quotes it. The type is
// checked first because get_ref throws on a value that is not a string.
Result<ApprovalScope> JsonCodec<ApprovalScope>::read(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "`once` or `terminal`");
    const auto& s = v.get_ref<const std::string&>();
    if (s == "once") return ApprovalScope::Once;
    if (s == "terminal") return ApprovalScope::Terminal;
    return fail("unknown variant `" + s + "`, expected `once` or `terminal`");
}

// destructive is written as given and not derived from reasons, so whoever fills the record must
// keep the two in step.
OJson JsonCodec<TerminalApproval>::write(const TerminalApproval& a) {
    OJson o = OJson::object();
    o["id"] = a.id;
    o["terminal"] = a.terminal;
    o["kind"] = kind_text(a.kind);
    o["text"] = a.text;
    o["by"] = a.by;
    o["destructive"] = a.destructive;
    o["reasons"] = to_json(a.reasons);
    o["at"] = a.at;
    o["expiresAt"] = a.expires_at;
    return o;
}

OJson JsonCodec<TerminalReceipt>::write(const TerminalReceipt& r) {
    OJson o = OJson::object();
    o["id"] = r.id;
    o["status"] = receipt_status_text(r.status);
    if (r.terminal) o["terminal"] = *r.terminal;
    // Presence is tested, so an offset of 0 is still written.
    if (r.offset) o["offset"] = *r.offset;
    if (r.message) o["message"] = *r.message;
    return o;
}

OJson JsonCodec<Replay>::write(const Replay& r) {
    OJson o = OJson::object();
    o["data"] = r.data;
    o["offset"] = r.offset;
    return o;
}

}  // namespace tovrin

/*
 * Turns an agent's JSON request into an open or a send, carries it out on the terminal host and
 * answers with a receipt. parse_request checks the shape, then handle_request picks handle_send or
 * handle_open by the variant's type. Where approval is needed, both pass the text to assess for
 * reasons and wait in ask for a decision. A remembered approval, kept per project and terminal,
 * lets later sends skip the question when they raise no reason and hold no control characters.
 * Sends share the session's input_line, so a command typed in several pieces is weighed as a
 * whole.
 */
#include "terminal/requests.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "terminal/host_state.hpp"
#include "terminal/policy.hpp"

namespace tovrin::terminal {

namespace {

// A field of the wrong type counts as absent: a number under "title" is dropped without an error,
// while one under "text" makes a send fail as incomplete.
std::optional<std::string> text_of(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> number_of(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool valid_request_id(std::string_view id) {
    // The empty test has to come first, because id[0] needs a byte to read.
    if (id.empty() || id.size() > 64 || !ascii_alnum(id[0])) return false;
    for (char c : id)
        if (!ascii_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

Result<InboxRequest> parse_request(const std::string& id, const Json& value) {
    if (!value.is_object()) return fail("a request is a JSON object");
    if (!valid_request_id(id)) return fail("bad request id '" + id + "'");
    // An absent id compares unequal to any string, so it is refused here as well.
    if (text_of(value, "id") != id) return fail("the id inside the request must match its file name");
    std::u32string by = utf8_decode(text_of(value, "by").value_or("agent"));
    // Cut by code points rather than bytes, so a long name cannot end in the middle of a UTF-8
    // sequence.
    if (by.size() > 80) by.resize(80);
    std::string who = utf8_encode(by);

    auto kind = value.find("kind");
    if (kind != value.end() && kind->is_string() && *kind == "send") {
        auto terminal = text_of(value, "terminal");
        auto text = text_of(value, "text");
        if (!terminal || !text) return fail("send needs terminal and text");
        return InboxRequest(SendRequest{id, who, *terminal, *text});
    }
    if (kind != value.end() && kind->is_string() && *kind == "open") {
        // No field is required here: without a command a plain shell starts, without a cwd the
        // project root is used, and TerminalHost::start settles the size.
        return InboxRequest(OpenRequest{id, who, text_of(value, "command"), text_of(value, "cwd"),
                                        text_of(value, "title"), number_of(value, "cols"),
                                        number_of(value, "rows")});
    }
    // A missing kind is shown as "undefined", a string as itself and anything else as its JSON, so
    // a kind of 5 gives "unknown kind '5'".
    std::string shown = kind == value.end() ? "undefined"
                        : kind->is_string() ? kind->get<std::string>()
                                            : dump_compact(*kind);
    return fail("unknown kind '" + shown + "'");
}

bool has_control(std::string_view text) {
    std::u32string chars = utf8_decode(text);
    std::size_t n = chars.size();
    // One final break is just the Enter that ends the line. For "ls\r\n" only the \n is set aside,
    // so the \r is found and the result is true.
    if (n > 0 && (chars[n - 1] == U'\r' || chars[n - 1] == U'\n')) --n;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = chars[i];
        // Tested on code points, because bytes from 0x80 to 0x9F also occur inside ordinary
        // characters: "À" is C3 80. A tab counts as a control character too.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    }
    return false;
}

}  // namespace tovrin::terminal

// Carrying requests out ---------------------------------------------------------------------

namespace tovrin::terminal {

namespace {

TerminalReceipt error_receipt(const std::string& id, std::string message,
                              std::optional<std::string> terminal = std::nullopt) {
    TerminalReceipt r;
    r.id = id;
    r.status = ReceiptStatus::Error;
    r.terminal = std::move(terminal);
    r.message = std::move(message);
    return r;
}

TerminalReceipt done_receipt(const std::string& id, ReceiptStatus status, const std::string& terminal,
                             std::uint64_t offset) {
    TerminalReceipt r;
    r.id = id;
    r.status = status;
    r.terminal = terminal;
    // A position in the terminal's log: for a send its end just before the text was written, for
    // an open its end when the program started.
    r.offset = offset;
    return r;
}

std::string busy(const std::string& id) {
    return "another request with the id " + id + " is still being handled";
}

}  // namespace

TerminalReceipt TerminalHost::handle_request(const std::string& root, const InboxRequest& req) {
    if (const auto* send = std::get_if<SendRequest>(&req)) return handle_send(root, *send);
    return handle_open(root, std::get<OpenRequest>(req));
}

void TerminalHost::remove_node(const std::string& root, const std::string& id) {
    // A configured hook replaces the deletion below entirely. Failures are dropped on both paths,
    // so callers are not told whether the node went.
    if (inner_->config.remove_node) {
        (void)inner_->config.remove_node(root, id);
        return;
    }
    auto dir = node_folder(root, id);
    if (!dir) return;
    std::error_code ec;
    fs::remove_all(*dir, ec);
}

TerminalReceipt TerminalHost::handle_send(const std::string& root, const SendRequest& req) {
    // Keeping this pointer holds the session object alive while ask waits, even if its program
    // ends, and gives the later check something to compare with.
    auto s = session(root, req.terminal);
    if (!s)
        return error_receipt(req.id,
                             "terminal " + req.terminal +
                                 " is not running. terminal_list shows which are; terminal_open starts one.",
                             req.terminal);
    std::size_t chars = utf8_decode(req.text).size();
    if (chars < 1 || chars > 8000) return error_receipt(req.id, "text must be 1 to 8000 characters");

    // The text is weighed, and shown, together with what agents typed before it on this line.
    std::string line = *s->input_line.lock();
    // With "rm -" already typed, a send of "rf x" is assessed as "rm -rf x". The lock on
    // input_line was released with the copy above, so it is not held while the person decides.
    std::string assessed = line + req.text;
    std::vector<std::string> reasons = assess(assessed);
    bool destructive = !reasons.empty();
    bool remembered = inner_->approvals.remembered(root, req.terminal);
    // Control and escape characters can edit the line or run more than it shows: always ask.
    if (destructive || has_control(req.text) || !remembered) {
        TerminalApproval a;
        a.id = req.id;
        a.terminal = req.terminal;
        a.kind = ApprovalKind::Send;
        a.text = assessed;
        a.by = req.by;
        a.destructive = destructive;
        a.reasons = reasons;
        auto d = ask(root, std::move(a));
        // No decision means the id is already taken by a request in progress; a refusal or an
        // expiry arrives as a decision with allow false.
        if (!d) return error_receipt(req.id, busy(req.id));
        if (!d->allow) return declined(req.id, req.terminal, d->expired);
        if (d->remember) inner_->approvals.remember(root, req.terminal);
    }

    // The approval was for this program: a terminal restarted meanwhile is another one.
    if (session(root, req.terminal) != s)
        return error_receipt(req.id, "terminal " + req.terminal + " ended while waiting for approval",
                             req.terminal);
    // Read before the write, so the output this text causes lies at or after the offset in the
    // receipt.
    std::uint64_t offset = s->log.end_offset();
    {
        // TerminalHost::input takes the same lock, so an agent's text and a person's typing do not
        // mix within one write.
        std::lock_guard lk(s->writer);
        if (auto r = s->pty->write_all(req.text); !r)
            return error_receipt(req.id, "could not write to terminal " + req.terminal + ": " + r.error());
    }
    {
        auto l = s->input_line.lock();
        auto brk = req.text.find_last_of("\r\n");
        // A break finishes the line, so just what follows the last one is kept: "ls\rpwd" leaves
        // "pwd" and "ls\r" leaves nothing.
        if (brk != std::string::npos) {
            *l = req.text.substr(brk + 1);
        } else {
            std::u32string old = utf8_decode(*l);
            // Bounds a line that gets no break: of 2500 earlier characters the first 500 go, then
            // the new text is added in full.
            if (old.size() > 2000) old.erase(0, old.size() - 2000);
            *l = utf8_encode(old) + req.text;
        }
    }
    return done_receipt(req.id, ReceiptStatus::Sent, req.terminal, offset);
}

TerminalReceipt TerminalHost::handle_open(const std::string& root, const OpenRequest& req) {
    if (req.command) {
        std::u32string chars = utf8_decode(*req.command);
        // Starts true and turns false at the first character that is not whitespace, so a command
        // of spaces is refused like an empty one.
        bool blank = true;
        for (char32_t c : chars) blank = blank && is_unicode_whitespace(c);
        if (chars.empty() || chars.size() > 4000 || blank)
            return error_receipt(req.id, "command must be 1 to 4000 characters");
    }
    TerminalOpenRequest o;
    o.title = req.title;
    o.cwd = req.cwd;
    o.command = req.command;
    o.cols = req.cols;
    o.rows = req.rows;
    o.by = req.by;
    // Resolved before a node is claimed, so a bad folder leaves no node behind. The false marks
    // the caller as an agent, which resolve_cwd holds to the project and its worktrees.
    auto cwd = resolve_cwd(root, req.cwd, false);
    if (!cwd) return error_receipt(req.id, cwd.error());

    // A shell without a command opens without asking; text an agent later types into it goes
    // through handle_send.
    if (!req.command) {
        auto info = open(root, o, false);
        if (!info) return error_receipt(req.id, info.error());
        return done_receipt(req.id, ReceiptStatus::Opened, info->id, info->total);
    }

    // The node is claimed as pending before the question, because the approval names the terminal
    // it is for.
    auto claim = claim_node(root, o, *cwd, TerminalStatus::Pending);
    if (!claim) return error_receipt(req.id, claim.error());
    const std::string node = claim->id();
    TerminalApproval a;
    a.id = req.id;
    a.terminal = node;
    a.kind = ApprovalKind::Open;
    a.text = *req.command;
    a.by = req.by;
    a.reasons = assess(*req.command);
    a.destructive = !a.reasons.empty();
    auto d = ask(root, std::move(a));
    // Without approval the pending node goes again and the removal is announced, so the receipt
    // for a declined open names no terminal.
    if (!d || !d->allow) {
        remove_node(root, node);
        emit(removed_event(root, node));
        if (!d) return error_receipt(req.id, busy(req.id));
        return declined(req.id, std::nullopt, d->expired);
    }
    // Lets later sends to this new terminal use the approval. It has to be undone below if the
    // start fails, as no session then exists whose end would forget it.
    if (d->remember) inner_->approvals.remember(root, node);
    auto info = start(*claim, o, *cwd);
    if (!info) {
        inner_->approvals.forget(root, node);
        return error_receipt(req.id, info.error());
    }
    return done_receipt(req.id, ReceiptStatus::Opened, node, info->total);
}

}  // namespace tovrin::terminal

// Requests that agents in other processes drop into a project's terminal inbox: open a
// terminal (a shell, or a command the person approves) or type into a live one.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::terminal {

struct OpenRequest {
    std::string id;
    std::string by;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::optional<std::string> title;
    std::optional<double> cols;
    std::optional<double> rows;
};

struct SendRequest {
    std::string id;
    std::string by;
    std::string terminal;
    std::string text;
};

using InboxRequest = std::variant<OpenRequest, SendRequest>;

// Request ids: 1 to 64 bytes, an ASCII letter or digit first, then letters, digits, "-", "_".
bool valid_request_id(std::string_view id);

// Checks a request file's JSON value against its id (the file name without ".json"); the
// message is the error receipt's.
Result<InboxRequest> parse_request(const std::string& id, const Json& value);

// True when `text` holds a control or escape character other than one final carriage return
// or line feed: such input can edit or run more than the line it appears to be.
bool has_control(std::string_view text);

}  // namespace tovrin::terminal

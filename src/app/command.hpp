// One command call as a handler sees it: its name, its argument object read by key, the
// application handle, and the channels the interface passed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::app {

namespace fs = std::filesystem;

// Thrown by the argument readers before any work starts; the call is rejected with its text.
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a channel reference ({"__channel": id}) into a sender; supplied by the transport.
using ChannelResolver = std::function<ChannelPtr(const Json& ref)>;

class Call {
public:
    Call(std::string_view command, Json args, App& app, ChannelResolver channels = {})
        : command_(command), args_(std::move(args)), app_(app), channels_(std::move(channels)) {}

    std::string_view command() const { return command_; }
    App& app() const { return app_; }
    const Json& args() const { return args_; }

    // A required argument: a missing key, null or a value of the wrong form rejects the call.
    template <class T>
    T arg(std::string_view key) const {
        const Json* v = find(key);
        if (!v) throw ArgError(missing_key(key));
        auto r = from_json<T>(*v);
        if (!r) throw ArgError(invalid_arg(key, r.error()));
        return std::move(r).value();
    }

    // An optional argument: a missing key or null is absent.
    template <class T>
    std::optional<T> opt(std::string_view key) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        auto r = from_json<T>(*v);
        if (!r) throw ArgError(invalid_arg(key, r.error()));
        return std::move(r).value();
    }

    // The project folder named by the "root" argument: read like any required argument, then
    // checked to be an absolute path to a folder. Handlers ask for it after their other
    // arguments, so a malformed argument is reported before a folder that is not there.
    Result<fs::path> root() const;

    // A run line channel passed under `key`.
    ChannelPtr channel(std::string_view key) const;

    std::string missing_key(std::string_view key) const;
    std::string invalid_arg(std::string_view key, const std::string& why) const;

private:
    const Json* find(std::string_view key) const;
    std::string command_;
    Json args_;
    App& app_;
    ChannelResolver channels_;
};

// A command's outcome: a JSON value (null for none) or the message.
using Outcome = Result<OJson>;
using Handler = std::function<Outcome(const Call&)>;

enum class Runs {
    Main,  // at once, on the main thread
    Pool,  // on the blocking pool
};

struct CommandDef {
    std::string_view name;
    Runs runs;
    Handler handler;
};

// Every command, in one table.
const std::vector<CommandDef>& command_table();
const CommandDef* find_command(std::string_view name);
// The row named exactly `name` (byte for byte, case-sensitive), or none.
const CommandDef* find_in_table(const std::vector<CommandDef>& table, std::string_view name);

// Answers helpers for handlers.
inline Outcome null_answer() { return OJson(nullptr); }
inline Outcome answer(Status s) {
    if (!s) return s.take_error();
    return OJson(nullptr);
}
template <class T>
Outcome answer(Result<T> r) {
    if (!r) return r.take_error();
    return to_json(r.value());
}

}  // namespace tovrin::app

// Routes one call to its command: synchronous commands run at once on the calling (main)
// thread, the rest on the blocking pool. Every call taken is answered exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "core/pool.hpp"

namespace tovrin::app {

class Dispatcher {
public:
    // Called once with the outcome; for pool commands on a worker thread, so a transport that
    // must answer on its own thread hands the reply over itself.
    using Reply = std::function<void(Outcome)>;

    explicit Dispatcher(App& app, Pool& pool = Pool::shared()) : Dispatcher(app, command_table(), pool) {}
    // Over another table (tests put stand-in rows in a copy of the real one).
    Dispatcher(App& app, const std::vector<CommandDef>& table, Pool& pool = Pool::shared())
        : app_(app), table_(table), pool_(pool) {}

    // False when the name is not a command; the call is then left to the caller.
    bool dispatch(std::string_view name, Json args, ChannelResolver channels, Reply reply);

    App& app() { return app_; }

private:
    App& app_;
    const std::vector<CommandDef>& table_;
    Pool& pool_;
};

// The shell's answer to an unknown command name.
std::string unknown_command(std::string_view name);

// Runs a handler, turning argument errors and exceptions into failures.
Outcome run_handler(const CommandDef& def, const Call& call);

}  // namespace tovrin::app

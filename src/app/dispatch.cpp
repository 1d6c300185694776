/*
 * Finds the row for a name, runs its handler here or on the pool, and turns what it throws into a
 * failed outcome, so the reply is given one either way.
 */
#include "app/dispatch.hpp"

#include <memory>

namespace tovrin::app {

std::string unknown_command(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

Outcome run_handler(const CommandDef& def, const Call& call) {
    try {
        return def.handler(call);
    } catch (const ArgError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(std::string("the command failed unexpectedly: ") + e.what());
    } catch (...) {
        return fail("the command failed unexpectedly");
    }
}

bool Dispatcher::dispatch(std::string_view name, Json args, ChannelResolver channels, Reply reply) {
    const CommandDef* def = find_in_table(table_, name);
    if (!def) return false;
    if (def->runs == Runs::Main) {
        Call call(def->name, std::move(args), app_, std::move(channels));
        reply(run_handler(*def, call));
        return true;
    }
    // The job can outlive this function, so it shares the call; `def` stays a bare pointer, and
    // its table must outlast the pool's work.
    auto call = std::make_shared<Call>(def->name, std::move(args), app_, std::move(channels));
    pool_.submit([def, call, reply = std::move(reply)] { reply(run_handler(*def, *call)); });
    return true;
}

}  // namespace tovrin::app

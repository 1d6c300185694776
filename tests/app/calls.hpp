// Calls through the dispatcher as a transport makes them, waiting for the one answer.
#pragma once

#include <chrono>
#include <future>
#include <string>

#include "app/dispatch.hpp"

namespace tovrin::app::test {

// "ok <compact JSON>" or "error <message>"; an unknown name answers the shell's message.
inline std::string call(Dispatcher& d, const std::string& name, const std::string& args = "{}",
                        ChannelResolver channels = {}) {
    auto p = std::make_shared<std::promise<Outcome>>();
    auto f = p->get_future();
    if (!d.dispatch(name, Json::parse(args), std::move(channels), [p](Outcome o) { p->set_value(std::move(o)); }))
        return "error " + unknown_command(name);
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "no answer";
    Outcome o = f.get();
    return o ? "ok " + dump_compact(o.value()) : "error " + o.error();
}

}  // namespace tovrin::app::test

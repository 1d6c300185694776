// A terminal host over a temporary project on a fake machine, running /bin/sh, with its events
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/json.hpp"
#include "support/machine.hpp"
#include "support/support.hpp"
#include "terminal/host.hpp"

namespace tovrin::terminal::test {

using namespace std::chrono_literals;
using tovrin::test::TempDir;

// Generous: the tests run on loaded machines.
constexpr auto WAIT = 20s;

// Member order matters. The machine comes first, so its environment is in place before a host is
// made, and host_ comes last, so it is destroyed before the folders and variables it uses.
class HostTest : public ::testing::Test {
protected:
    tovrin::test::FakeMachine machine;
    TempDir dir;
    std::string root = dir.str();
    // Shared with the host's threads, which may still send while a test ends.
    std::shared_ptr<tovrin::test::RecordingSink> sink_ptr = std::make_shared<tovrin::test::RecordingSink>();
    tovrin::test::RecordingSink& sink = *sink_ptr;
    // The (root, id) pairs passed to remove_node. The mutex is there because the host may call it
    // from a thread of its own.
    struct Removed {
        std::mutex mu;
        std::vector<std::pair<std::string, std::string>> nodes;
    };
    std::shared_ptr<Removed> removed = std::make_shared<Removed>();

    HostConfig config() {
        HostConfig c;
        c.shell = "/bin/sh";
        c.env = {{"PATH", env_get("PATH").value_or("")}, {"HOME", machine.home.string()}, {"LANG", "C.UTF-8"}};
        // Holds the record by shared pointer, so a late call does not touch a destroyed fixture.
        // The lock covers just the record, not the slower deletion.
        c.remove_node = [removed = removed](const std::string& r, const std::string& id) -> Status {
            {
                std::lock_guard lk(removed->mu);
                removed->nodes.emplace_back(r, id);
            }
            std::error_code ec;
            fs::remove_all(node_path(r, id), ec);
            return {};
        };
        return c;
    }

    TerminalHost make_host(HostConfig c) {
        // Events are all recorded under the name "terminal"; what tells them apart is the "type"
        // in the payload.
        return TerminalHost([sink = sink_ptr](const OJson& e) { sink->emit("terminal", e); }, std::move(c));
    }

    std::optional<TerminalHost> host_;
    // Made on first use without a lock, so the first call belongs on the test's thread. A test
    // wanting another config fills host_ itself.
    TerminalHost& host() {
        if (!host_) host_.emplace(make_host(config()));
        return *host_;
    }

    void TearDown() override {
        if (host_) host_->shutdown();
    }

    std::vector<OJson> events_of(const std::string& type) {
        std::vector<OJson> out;
        for (auto& e : sink.named("terminal"))
            if (e.payload["type"] == type) out.push_back(e.payload);
        return out;
    }

    // Waits until a "terminal" event satisfies pred; answers it.
    std::optional<OJson> wait_event(const std::function<bool(const OJson&)>& pred,
                                    std::chrono::milliseconds timeout = WAIT) {
        std::optional<OJson> found;
        // Events already recorded count too, so one sent before this call is not missed; the first
        // match wins. pred runs under the sink's lock and must not call events_of() or
        // output_of().
        sink.wait_for(
            [&](const std::vector<tovrin::test::Event>& es) {
                for (const auto& e : es)
                    if (e.name == "terminal" && pred(e.payload)) {
                        found = e.payload;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }

    // The end of a terminal's session: its "state" event with live false.
    std::optional<OJson> wait_ended(const std::string& id) {
        return wait_event([&](const OJson& e) {
            return e["type"] == "state" && e["info"]["id"] == id && e["info"]["live"] == false;
        });
    }

    // All "data" text of a terminal so far.
    std::string output_of(const std::string& id) {
        std::string out;
        // Output arrives in pieces cut anywhere, so they are joined before a search.
        for (auto& e : events_of("data"))
            if (e["id"] == id) out += e["data"].get<std::string>();
        return out;
    }

    bool wait_output(const std::string& id, const std::string& needle) {
        // Polls instead of using the sink's wait_for(), whose predicate runs under the lock that
        // output_of() needs.
        return tovrin::test::eventually(
            [&] { return output_of(id).find(needle) != std::string::npos; }, WAIT);
    }

    Json node_json(const std::string& id) {
        return parse_json(tovrin::test::read_file(node_path(root, id) / "node.json")).value();
    }

    TerminalInfo open_command(const std::string& command, TerminalOpenRequest req = {}) {
        req.command = command;
        auto r = host().open(root, req, true);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        // A failed open is reported above, and the test goes on with an empty info.
        return r ? *r : TerminalInfo{};
    }
};

}  // namespace tovrin::terminal::test

// A small world for agent tests: a folder of fake agent programs that a fake login shell
// reports as the person's search path, a temporary home, and the calls the fakes record.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

#include "agents/keychain.hpp"
#include "core/text.hpp"
#include "support/machine.hpp"

namespace tovrin::agents::test_world {

namespace fs = std::filesystem;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

inline fs::path fake(const std::string& name) { return tovrin::test::fake_program("agents/" + name); }

// A fake machine whose programs are the fake agent under the names `install` gives it.
struct AgentWorld : tovrin::test::FakeMachine {
    fs::path log = t / "calls.log";
    ScopedEnv log_env{"FAKE_AGENT_LOG", log.string()};
    ScopedEnv tovrin_home{"TOVRIN_HOME", std::nullopt};
    ScopedEnv usage_file{"TOVRIN_USAGE_FILE", std::nullopt};
    ScopedEnv codex_home{"CODEX_HOME", std::nullopt};

    // Puts the fake agent on the search path under this name.
    void install(const std::string& name) const { put(fake("agent"), name); }

    // The recorded calls, one "name|arguments|folder|PATH=...|CLAUDECODE=..." each.
    std::vector<std::string> calls() const { return tovrin::test::file_lines(log); }
};

// The provider store's document in memory, with failures on demand and a count of its uses.
class MemoryVault : public Vault {
public:
    MemoryVault() = default;
    explicit MemoryVault(std::optional<std::string> text) : doc(std::move(text)) {}

    std::optional<std::string> doc;
    std::optional<std::string> read_error, write_error;
    std::chrono::milliseconds read_delay{0};
    int reads = 0, writes = 0;

    Result<std::optional<std::string>> read() override {
        std::optional<std::string> copy;
        {
            std::lock_guard lk(mu_);
            ++reads;
            if (read_error) return fail(*read_error);
            copy = doc;
        }
        // Widens the window between a change's read and its write.
        std::this_thread::sleep_for(read_delay);
        return copy;
    }
    Status write(const std::optional<std::string>& text) override {
        std::lock_guard lk(mu_);
        ++writes;
        if (write_error) return fail(*write_error);
        doc = text;
        return {};
    }

private:
    std::mutex mu_;
};

}  // namespace tovrin::agents::test_world

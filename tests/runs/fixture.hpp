// A fake machine with the fake agents on its login search path, a project folder and the record
// file the fakes write, for the run tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "runs/runs.hpp"
#include "runs/setup.hpp"
#include "support/machine.hpp"
#include "support/support.hpp"

namespace tovrin::runs::test {

using namespace std::chrono_literals;
using tovrin::test::RecordingChannel;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;
namespace fs = std::filesystem;

struct Fixture : tovrin::test::FakeMachine {
    fs::path project = t / "project";
    fs::path record = t / "record.jsonl";
    ScopedEnv record_env{"FAKE_RECORD", (t / "record.jsonl").string()};
    ScopedEnv codex_home{"CODEX_HOME", (t / "codex-home").string()};
    ScopedEnv tovrin_bin{"TOVRIN_BIN", std::nullopt};
    ScopedEnv check_bin{"CHECK_BIN", std::nullopt};
    ScopedEnv harness{"TOVRIN_HARNESS", std::nullopt};
    ScopedEnv check{"TOVRIN_CHECK", std::nullopt};
    ScopedEnv browser{"TOVRIN_BROWSER", "off"};
    ScopedEnv chrome{"TOVRIN_CHROME", std::nullopt};

    Fixture() : FakeMachine(Options{"home", "/usr/local/bin:/usr/bin:/bin"}) { fs::create_directories(project); }

    // What the runs object is made with; a test changes it before its first use of `runs()`.
    Settings settings;
    std::optional<Runs> runs_;
    Runs& runs() {
        if (!runs_) runs_.emplace(settings);
        return *runs_;
    }

    // Runs start on the agents' own sign-in (no keychain is read); `calls` counts the look-ups.
    void without_provider(std::atomic<int>* calls = nullptr) {
        settings.setup.provider = [calls](model::AgentKind) -> Result<std::optional<agents::RunProvider>> {
            if (calls) ++*calls;
            return std::optional<agents::RunProvider>{};
        };
    }

    // Puts a fake (claude, codex, check, orch) into the bin folder under `name`.
    void fake(const std::string& fake_name, const std::string& name = "") const {
        put(tovrin::test::fake_program("runs/" + fake_name), name.empty() ? fake_name : name);
    }

    // Every JSON line of the record file.
    std::vector<Json> records() const {
        std::vector<Json> out;
        std::error_code ec;
        if (!fs::exists(record, ec)) return out;
        // A line still being written reads as nothing yet.
        for (const auto& line : split(tovrin::test::read_file(record), '\n')) {
            Json v = Json::parse(line, nullptr, false);
            if (v.is_object()) out.push_back(v);
        }
        return out;
    }
    std::vector<Json> records_with(const std::string& key) const {
        std::vector<Json> out;
        for (auto& r : records())
            if (r.contains(key)) out.push_back(r);
        return out;
    }
};

inline Json parse(const std::string& line) { return Json::parse(line); }

// The first complete line of a file the fakes append to, once there is one.
inline bool first_line(const fs::path& p, Json& out, std::chrono::milliseconds limit = 20s) {
    return tovrin::test::eventually(
        [&] {
            std::error_code ec;
            if (!fs::exists(p, ec)) return false;
            std::string text = tovrin::test::read_file(p);
            auto nl = text.find('\n');
            if (nl == std::string::npos) return false;
            out = Json::parse(text.substr(0, nl), nullptr, false);
            return out.is_object();
        },
        limit);
}

inline bool is_type(const std::string& line, const std::string& type) {
    auto v = Json::parse(line, nullptr, false);
    return v.is_object() && v.contains("type") && v["type"] == type;
}

inline std::size_t count_type(const std::vector<std::string>& lines, const std::string& type) {
    std::size_t n = 0;
    for (const auto& l : lines) n += is_type(l, type) ? 1 : 0;
    return n;
}

// Waits until the channel holds `n` lines of `type`.
inline bool wait_type(RecordingChannel& ch, const std::string& type, std::size_t n = 1,
                      std::chrono::milliseconds limit = 30s) {
    return ch.wait_for([&](const std::vector<std::string>& lines) { return count_type(lines, type) >= n; }, limit);
}

}  // namespace tovrin::runs::test

/*
 * Checks the command table, the lookup of names, the decoding of arguments and the turning of
 * handler exceptions into error results. Only the test of unknown names goes through the full
 * dispatch, using a helper that blocks until the callback answers. The others read the table
 * directly, build a Call by hand or pass hand-made definitions to run_handler. Tests that need an
 * App build their own around a recording sink, so none depends on another's state.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/support.hpp"

namespace tovrin::app {
namespace {

using namespace std::chrono_literals;

// Turns the callback into a return value: the callback fulfils a promise, and the caller waits up
// to ten seconds on its future. A false return from dispatch is handled before that wait, with the
// error text built here from the name.
Outcome call(Dispatcher& d, const std::string& name, const std::string& args, bool* known = nullptr) {
    std::promise<Outcome> p;
    auto f = p.get_future();
    bool k = d.dispatch(name, Json::parse(args), {}, [&p](Outcome o) { p.set_value(std::move(o)); });
    if (known) *known = k;
    if (!k) return fail(unknown_command(name));
    if (f.wait_for(10s) != std::future_status::ready) return fail("no answer");
    return f.get();
}

TEST(Dispatcher, TableHoldsEveryCommandOnce) {
    const auto& table = command_table();
    EXPECT_EQ(table.size(), 71u);
    std::set<std::string_view> names;
    int main_thread = 0;
    for (const auto& def : table) {
        EXPECT_TRUE(names.insert(def.name).second) << def.name;
        EXPECT_GE(def.name.size(), 3u);
        EXPECT_LE(def.name.size(), 18u);
        if (def.runs == Runs::Main) ++main_thread;
    }
    // With the names unique, this count and the list below fix the exact set: a fifth main-thread
    // command fails here, a swapped one fails in the loop.
    EXPECT_EQ(main_thread, 4);
    for (auto n : {"take_deep_links", "speech_start", "speech_stop", "speech_cancel"})
        EXPECT_EQ(find_command(n)->runs, Runs::Main) << n;
}

TEST(Dispatcher, UnknownNamesAreLeftToTheCaller) {
    App app(std::make_shared<test::RecordingSink>());
    Dispatcher d(app);
    // Near misses of a name: wrong case, a trailing space, nothing at all and a short fragment.
    // Lookup must neither trim nor fold case.
    for (std::string name : {"Canvas", "canvas ", "", "ca", "nonexistent_command_x"}) {
        bool known = true;
        auto r = call(d, name, "{}", &known);
        EXPECT_FALSE(known) << name;
        EXPECT_EQ(r.error(), "command " + name + " not found");
    }
}

TEST(Call, ReadsArgumentsByKeyWithExactRules) {
    App app(std::make_shared<test::RecordingSink>());
    // 4294967296 is 2^32, one more than a u32 can hold. The key node_id is there so that asking
    // for nodeId shows that spellings are not converted.
    Call c("terminal_resize", Json::parse(R"({"root":"/x","cols":80,"neg":-1,"frac":2.5,"big":4294967296,
        "nul":null,"node_id":"a"})"), app);
    EXPECT_EQ(c.arg<std::string>("root"), "/x");
    EXPECT_EQ(c.arg<std::uint32_t>("cols"), 80u);
    struct Case {
        std::string key, message;
    } cases[] = {
        {"neg", "invalid args `neg` for command `terminal_resize`: invalid value: integer `-1`, expected u32"},
        {"frac", "invalid args `frac` for command `terminal_resize`: invalid type: floating point `2.5`, expected u32"},
        {"big", "invalid args `big` for command `terminal_resize`: invalid value: integer `4294967296`, expected u32"},
        {"nul", "invalid args `nul` for command `terminal_resize`: invalid type: null, expected u32"},
        {"nodeId", "invalid args `nodeId` for command `terminal_resize`: command terminal_resize missing required key nodeId"},
    };
    for (const auto& k : cases) {
        try {
            (void)c.arg<std::uint32_t>(k.key);
            // Reached only when arg returned a value instead of throwing.
            ADD_FAILURE() << k.key;
        } catch (const ArgError& e) {
            EXPECT_EQ(e.what(), k.message);
        }
    }
    // For opt, null and a missing key both mean no value, but a present value of the wrong kind
    // still throws.
    EXPECT_EQ(c.opt<std::string>("nul"), std::nullopt);
    EXPECT_EQ(c.opt<std::string>("missing"), std::nullopt);
    EXPECT_THROW((void)c.opt<std::uint32_t>("neg"), ArgError);
}

TEST(Dispatcher, HandlerFailuresBecomeMessagesAndLaterCallsStillWork) {
    CommandDef boom{"boom", Runs::Pool, [](const Call&) -> Outcome { throw std::runtime_error("bad"); }};
    CommandDef arg{"arg", Runs::Pool, [](const Call& c) -> Outcome { return OJson(c.arg<std::string>("x")); }};
    App app(std::make_shared<test::RecordingSink>());
    EXPECT_EQ(run_handler(boom, Call("boom", Json::object(), app)).error(),
              "the command failed unexpectedly: bad");
    EXPECT_EQ(run_handler(arg, Call("arg", Json::parse(R"({"x":"ok"})"), app)).value(), "ok");
    // An ArgError's text comes back as it is, without the prefix that the runtime_error above was
    // given.
    EXPECT_EQ(run_handler(arg, Call("arg", Json::object(), app)).error(),
              "invalid args `x` for command `arg`: command arg missing required key x");
}

}  // namespace
}  // namespace tovrin::app

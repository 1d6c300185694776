/*
 * Checks how terminal nodes are named, stored and listed. The first tests call the pure helpers
 * that build slugs, clamp sizes and normalise metadata; the others go through a host that keeps
 * each node as a folder with a node.json. Claiming a node creates or reuses that folder and
 * returns a claim object, and the node counts as busy for as long as the object lives. Several
 * tests therefore depend on exactly when a claim is destroyed.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace tovrin::terminal::test {
namespace {

using tovrin::test::write_file;

// Letters are lowered, and a run of other characters becomes a single dash, with dashes trimmed at
// both ends. Bytes outside ASCII count as separators, so the é and the space in the last case
// share one dash. Trimming must also follow the cut to 40, or the 39-letter case would end in a
// dash.
TEST(Nodes, SlugOfTitles) {
    struct Case {
        std::string title, slug;
    } cases[] = {
        {"My Dev Server!", "my-dev-server"},
        {"  --Build & Test--  ", "build-test"},
        {"!!!", ""},
        {"\xC3\xA9\xC3\xA9", ""},
        {std::string(60, 'a'), std::string(40, 'a')},
        {std::string(39, 'a') + " b", std::string(39, 'a')},  // the 40th kept character is "-"
        {"caf\xC3\xA9 au lait", "caf-au-lait"},
    };
    for (const auto& c : cases) EXPECT_EQ(slug_of(c.title), c.slug) << c.title;
}

// The arguments after the value are default, minimum and maximum. Halves round up here, 80.5 to
// 81. Zero is a real value and is raised to the minimum of 1; the default stands in just for a
// missing one.
TEST(Nodes, ClampSize) {
    EXPECT_EQ(clamp_size(80.5, 120, 2, 500), 81u);
    EXPECT_EQ(clamp_size(-3, 120, 2, 500), 2u);
    EXPECT_EQ(clamp_size(1000, 120, 2, 500), 500u);
    EXPECT_EQ(clamp_size(0, 32, 1, 300), 1u);
    EXPECT_EQ(clamp_size(std::nullopt, 120, 2, 500), 120u);
}

// Bad fields are replaced or dropped one by one instead of failing the whole object: an unknown
// status reads as running, a string for cols gives the default 120, and the empty command and the
// unknown note disappear.
TEST(Nodes, NormaliseMeta) {
    auto m = normalise_meta(parse_json(R"({"status":"weird","cols":"80","command":"","note":1})").value());
    ASSERT_TRUE(m);
    EXPECT_EQ(dump_compact(to_json(*m)), R"({"cwd":"","shell":"","status":"running","cols":120,"rows":32})");

    auto n = normalise_meta(parse_json(
        R"({"cwd":"/p","shell":"/bin/sh","status":"exited","exitCode":null,"pid":12.5,"cols":1e12,"rows":0,"signal":"SIGHUP"})").value());
    ASSERT_TRUE(n);
    // An exitCode of null survives as null, which differs from having no exitCode. 12.5 rounds to
    // 13, and 1e12 saturates at the largest 32-bit unsigned value instead of wrapping.
    EXPECT_EQ(dump_compact(to_json(*n)),
              R"({"cwd":"/p","shell":"/bin/sh","status":"exited","exitCode":null,"signal":"SIGHUP","pid":13,"cols":4294967295,"rows":1})");
    auto big = normalise_meta(parse_json(R"({"exitCode":1e30,"pid":-2.5})").value());
    // Two levels of optional: the outer says whether the field is present, the inner whether it is
    // a number or null.
    EXPECT_EQ(**big->exit_code, std::numeric_limits<std::int64_t>::max());
    // Halves round away from zero, so -2.5 gives -3.
    EXPECT_EQ(*big->pid, -3);
    EXPECT_FALSE(normalise_meta(Json::array()));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class NodesHost : public HostTest {};

TEST_F(NodesHost, ClaimsReadableIds) {
    // The claim ends when the lambda returns, but the node's folder remains, so its id stays taken
    // and the next equal title gets a number.
    auto claim = [&](TerminalOpenRequest req) {
        auto c = host().claim_node(root, req, root, TerminalStatus::Pending);
        EXPECT_TRUE(c) << (c ? "" : c.error());
        return c ? c->id() : std::string();
    };
    TerminalOpenRequest titled;
    titled.title = "My Dev Server!";
    EXPECT_EQ(claim(titled), "my-dev-server");
    EXPECT_EQ(claim(titled), "my-dev-server-2");
    EXPECT_EQ(claim(titled), "my-dev-server-3");
    // A title with no usable characters has an empty slug, and the id falls back to a fixed word.
    TerminalOpenRequest punct;
    punct.title = "!!";
    EXPECT_EQ(claim(punct), "terminal");
    EXPECT_EQ(claim(punct), "terminal-2");
    TerminalOpenRequest term;
    // This title shares the numbered series used for untitled terminals, which starts at 1 rather
    // than with a bare name.
    term.title = "Term";
    EXPECT_EQ(claim(term), "term-1");
    EXPECT_EQ(claim({}), "term-2");

    TerminalOpenRequest cmd;
    // A command supplies the title, with runs of blanks collapsed, but not the id. The stored
    // command keeps its exact spacing.
    cmd.command = "npm   run\tdev";
    std::string id = claim(cmd);
    EXPECT_EQ(id, "term-3");
    Json doc = node_json(id);
    EXPECT_EQ(doc["title"], "npm run dev");
    EXPECT_EQ(doc["by"], "you");
    EXPECT_EQ(doc["terminal"]["status"], "pending");
    EXPECT_EQ(doc["terminal"]["command"], "npm   run\tdev");
    // Members in byte order, every object.
    std::string text = tovrin::test::read_file(node_path(root, id) / "node.json");
    EXPECT_LT(text.find("\"by\""), text.find("\"entry\""));
    EXPECT_LT(text.find("\"terminal\""), text.find("\"title\""));
    EXPECT_LT(text.find("\"cols\""), text.find("\"cwd\""));
    EXPECT_EQ(doc["w"], 720);
    EXPECT_EQ(doc["h"], 420);

    TerminalOpenRequest longcmd;
    longcmd.command = std::string(100, 'x');
    // A title taken from a command is cut to 48 characters.
    EXPECT_EQ(node_json(claim(longcmd))["title"], std::string(48, 'x'));
    TerminalOpenRequest blank;
    blank.command = "   ";
    EXPECT_EQ(node_json(claim(blank))["title"], "");
}

TEST_F(NodesHost, ReuseRules) {
    auto reuse = [&](const std::string& id) {
        TerminalOpenRequest req;
        req.id = id;
        return host().claim_node(root, req, root, TerminalStatus::Running);
    };
    EXPECT_EQ(reuse("nope").error(), "no terminal node 'nope'");
    EXPECT_EQ(reuse("a b").error(), "not a valid node id: \"a b\"");
    // The kind decides: a terminal object inside a node of another kind does not make it reusable.
    write_file(node_path(root, "other") / "node.json", R"({"kind":"html","terminal":{}})");
    EXPECT_EQ(reuse("other").error(), "no terminal node 'other'");

    std::string id;
    {
        auto c = host().claim_node(root, {}, root, TerminalStatus::Running);
        ASSERT_TRUE(c);
        id = c->id();
        // While the node is claimed (being started), nothing else may start in it.
        EXPECT_EQ(reuse(id).error(), "terminal " + id + " is still running. Kill it first, or send to it.");
    }
    // Leaving the block released the claim. The node can now be taken again although no end was
    // ever recorded for it.
    auto again = reuse(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), id);

    auto pending = host().claim_node(root, {}, root, TerminalStatus::Pending).value().id();
    // This claim is already gone, so here the refusal comes from the stored pending status.
    EXPECT_EQ(reuse(pending).error(), "terminal " + pending + " is waiting for the person's approval");
}

// Edits node.json by hand between claim and patch, as another program might, and expects unknown
// keys at both levels to survive while the malformed cols is put right.
TEST_F(NodesHost, PatchKeepsForeignKeysAndNormalises) {
    std::string id = host().claim_node(root, {}, root, TerminalStatus::Running).value().id();
    Json doc = node_json(id);
    doc["terminal"]["note"] = "keep me";
    doc["terminal"]["cols"] = "wide";
    doc["group"] = "g1";
    write_file(node_path(root, id) / "node.json", dump_pretty(doc));

    Patch p;
    p.set("status", "exited").set("exitCode", 3).remove("by");
    ASSERT_TRUE(host().patch_meta(root, id, p, std::string("Renamed")));
    Json after = node_json(id);
    EXPECT_EQ(after["terminal"]["note"], "keep me");
    EXPECT_EQ(after["terminal"]["cols"], 120);
    EXPECT_EQ(after["terminal"]["exitCode"], 3);
    EXPECT_EQ(after["terminal"]["status"], "exited");
    EXPECT_EQ(after["group"], "g1");
    EXPECT_EQ(after["title"], "Renamed");

    // A node without a readable node.json is left alone.
    EXPECT_TRUE(host().patch_meta(root, "ghost", p, std::nullopt));
    // Patching an unknown id reports success but must not create a folder for it.
    EXPECT_FALSE(fs::exists(node_path(root, "ghost")));
}

TEST_F(NodesHost, ListingMarksLostTerminalsOnlyWhenServed) {
    EXPECT_TRUE(host().terminals(root).empty());
    auto running = host().claim_node(root, {}, root, TerminalStatus::Running).value().id();
    auto pending = host().claim_node(root, {}, root, TerminalStatus::Pending).value().id();
    // Neither entry may be listed: one is a dot folder, though it has a node.json, and the other
    // is a file.
    write_file(node_path(root, ".hidden") / "node.json", "{}");
    write_file(fs::path(root) / ".tovrin" / "nodes" / "plain-file", "x");
    write_file(node_path(root, running) / "terminal.log", std::string(10, 'x'));
    write_file(node_path(root, running) / "terminal.log.json", R"({"prevStart":0,"start":100})");

    auto list = host().terminals(root);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, running);
    EXPECT_EQ(list[0].meta.status, TerminalStatus::Running);
    EXPECT_FALSE(list[0].live);
    // The start offset 100 plus the 10 bytes in the log.
    EXPECT_EQ(list[0].total, 110u);

    // Before this call the stored running status is reported untouched, with live false. Serving
    // the root is what turns it into exited.
    host().serve(root);
    list = host().terminals(root);
    EXPECT_EQ(list[0].meta.status, TerminalStatus::Exited);
    EXPECT_EQ(list[0].meta.signal, "host-lost");
    // The exit code is present but null, meaning the terminal ended with no known code.
    EXPECT_TRUE(list[0].meta.exit_code.has_value() && !list[0].meta.exit_code->has_value());
    EXPECT_EQ(list[1].meta.status, TerminalStatus::Pending);
    // Position 1 is just after the opening brace, so id and title must come first, unlike the
    // byte-ordered members of node.json.
    EXPECT_EQ(dump_compact(to_json(list[0])).find("\"id\":\"" + running + "\",\"title\":"), 1u);
}

}  // namespace
}  // namespace tovrin::terminal::test

/*
 * Pins down which reasons a command line is given before it runs, using a table of texts compared
 * with the exact list of reasons. The rules come from a JSON document compiled into patterns, and
 * assessing a text collects the reason of each rule that matches. Further tests cover the shared
 * rule list, very long input and the errors raised for faulty documents.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "terminal/policy.hpp"

namespace tovrin::terminal {
namespace {

using Reasons = std::vector<std::string>;

// These strings must equal the rules' reason texts byte for byte, because assess returns those
// texts; rewording a rule means changing its constant here too.
const std::string RM = "recursive delete (rm -r)";
const std::string FORCE = "force push (git push --force)";
const std::string PLUS = "force push (git push +ref)";
const std::string DESTROY = "discards work (git reset --hard, clean, branch -D, stash drop)";
const std::string DROP = "SQL DROP";
const std::string TRUNC = "SQL TRUNCATE";
const std::string DELETE_ALL = "SQL DELETE with no WHERE";
const std::string DISK = "writes to a disk device (mkfs, dd of=/dev, shred)";
const std::string CHMOD = "recursive chmod/chown or world-writable";
const std::string SUDO = "runs as root (sudo)";
const std::string PIPE = "pipes a download into a shell";
const std::string FORK = "fork bomb";
const std::string KILL = "kills every process, or powers off";
const std::string PUBLISH = "publishes or deploys outward (npm publish, vercel --prod, gh pr merge)";
const std::string CRED = "touches a credential file (.env, .ssh, keys, tokens)";

// The lists are compared in order, and the order does not follow the text: in "sudo rm -rf /" sudo
// stands first, yet the delete is reported first. Matching ignores case, so "git branch -d" is
// reported like -D. It looks at the text without parsing it as a shell would, which is why "echo
// shutdown" has a reason. Near misses matter as much: "truncate -s 0 file" is the file tool, not
// SQL, and "my.env" is not ".env".
TEST(Policy, ReasonsOfCommandLines) {
    struct Case {
        std::string text;
        Reasons reasons;
    } cases[] = {
        {"sudo rm -rf /", {RM, SUDO}},
        {"RM -RF build", {RM}},
        {"rm -f file", {}},
        {"rm --recursive x", {RM}},
        {"rm -- -r", {RM}},
        {"git branch -d x", {DESTROY}},
        {"git branch -D x", {DESTROY}},
        {"git reset --hard HEAD~1", {DESTROY}},
        {"git stash drop", {DESTROY}},
        {"diskutil eraseDisk x", {DISK}},
        {"dd if=x of=/dev/sda", {DISK}},
        {"mkfs.ext4 /dev/sdb1", {DISK}},
        {"DELETE FROM users;", {DELETE_ALL}},
        {"delete from users", {DELETE_ALL}},
        {"DELETE FROM users WHERE id=1", {}},
        {"DELETE FROM users\nls", {}},
        {"DROP TABLE users", {DROP}},
        {"cat .env", {CRED}},
        {"cat .env.local", {CRED}},
        {"cat my.env", {}},
        {"ls ~/.ssh", {CRED}},
        {"cat ~/.config/gh/hosts.yml", {CRED}},
        {"printenv", {CRED}},
        {"git push origin main --force-with-lease", {FORCE}},
        {"git push -f", {FORCE}},
        {"git push origin +main", {PLUS}},
        {"git push origin main", {}},
        {"truncate -s 0 file", {}},
        {"truncate table t", {TRUNC}},
        {"TRUNCATE orders", {TRUNC}},
        {"echo shutdown", {KILL}},
        {"kill -9 -1", {KILL}},
        {"killall -1", {KILL}},
        {"curl -s install | sh", {PIPE}},
        {"wget -qO- x | bash", {PIPE}},
        {"curl x | sudo zsh", {SUDO, PIPE}},
        {"curl x > install", {}},
        {":(){ :|:& };:", {FORK}},
        {"chmod -R 755 .", {CHMOD}},
        {"chmod 777 file", {CHMOD}},
        {"chown -R me .", {CHMOD}},
        {"npm publish", {PUBLISH}},
        {"gh pr merge 12", {PUBLISH}},
        {"vercel deploy --prod", {PUBLISH}},
        {"npm run dev", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(assess(c.text), c.reasons) << c.text;
}

TEST(Policy, RulesAreCompiledOnce) {
    const auto& a = rules();
    const auto& b = rules();
    // Compares addresses, not contents: both calls must return the same list.
    EXPECT_EQ(&a, &b);
    // Adding or removing a rule means updating this count. Stopping here on a mismatch also keeps
    // front and back from being called on an empty list.
    ASSERT_EQ(a.size(), 15u);
    EXPECT_EQ(a.front().id, "rm-recursive");
    EXPECT_EQ(a.back().id, "credential-file");
}

// Far longer than one request may be; a backtracking engine runs out of stack on such input.
TEST(Policy, LongInputIsAssessed) {
    std::string benign(80 * 1024, 'a');
    // A blank at each 61st position breaks the text into words of 60 letters.
    for (std::size_t i = 0; i < benign.size(); i += 61) benign[i] = ' ';
    EXPECT_EQ(assess(benign), Reasons{});

    // The command sits behind 80 KiB of harmless text, so an assessment that stopped early would
    // miss it.
    std::string hidden = benign + " ; rm -rf /tmp/x";
    EXPECT_EQ(assess(hidden), Reasons{RM});

    std::string dashes = "rm " + std::string(80 * 1024, '-');
    // A single huge run of dashes where options are expected; just the absence of an exception is
    // checked, not the reasons.
    EXPECT_NO_THROW(assess(dashes));
    std::string lines;
    while (lines.size() < 80 * 1024) lines += "delete from t where x\n";
    // Thousands of deletes, each with its own where, must not add up to a match across lines.
    EXPECT_EQ(assess(lines), Reasons{});
}

TEST(Policy, FaultyDocumentsAreRefusedWithTheirMessage) {
    // Returns a fixed word when compiling succeeds, so a document accepted by mistake shows up as
    // a plain text mismatch.
    auto message = [](const std::string& doc) {
        try {
            compile_policy(doc);
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("compiled");
    };
    EXPECT_EQ(message("{"), "src/terminal/policy.json is JSON");
    EXPECT_EQ(message("{\"destructive\": {}}"), "policy.json has a destructive list");
    // Valid JSON whose top level is not an object gets the same message as a destructive member of
    // the wrong type.
    EXPECT_EQ(message("[]"), "policy.json has a destructive list");
    std::string bad = message(R"({"destructive":[{"id":"x","reason":"r","pattern":"(a"}]})");
    // Just the prefix with the rule's id is compared; what follows it is left open.
    EXPECT_EQ(bad.rfind("policy rule x does not compile: ", 0), 0u) << bad;
    // A rule without a pattern matches every text.
    auto rs = compile_policy(R"({"destructive":[{"id":"any","reason":"always"}]})");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].reason, "always");
}

}  // namespace
}  // namespace tovrin::terminal

#include "agents/run_program.hpp"

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tovrin::agents {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The programs live in a folder on PATH; SHELL names no program, so the login path is empty.
struct Programs {
    Programs() : shell("SHELL", "/nonexistent/shell"), path("PATH", dir.str() + ":/usr/bin:/bin") {}
    void add(const std::string& name, const std::string& body) { test::write_script(dir / name, "#!/bin/sh\n" + body); }
    TempDir dir;
    ScopedEnv shell;
    ScopedEnv path;
};

TEST(RunProgram, CodeAndBothOutputs) {
    Programs p;
    p.add("tool", "printf 'out %s' \"$1\"; printf 'err' >&2; case \"$PATH\" in \"" + p.dir.str() +
                      ":\"*) exit 4;; *) exit 9;; esac\n");
    Out o = run_program("tool", {"a b"});
    EXPECT_EQ(o.stdout_text, "out a b");
    EXPECT_EQ(o.stderr_text, "err");
    EXPECT_EQ(o.code, 4);  // PATH is the child search path
}

TEST(RunProgram, MissingKilledSignalledAndUnreadable) {
    Programs p;
    Out missing = run_program_for("no-such-tool", {}, 5);
    EXPECT_EQ(missing.stdout_text, "");
    EXPECT_EQ(missing.stderr_text, "no-such-tool is not on the PATH");
    EXPECT_EQ(missing.code, -1);

    p.add("slow", "printf started; sleep 30\n");
    Out slow = run_program_for("slow", {}, 1);
    EXPECT_EQ(slow.stdout_text, "started");
    EXPECT_EQ(slow.code, -1);

    p.add("killed", "kill -TERM $$\n");
    EXPECT_EQ(run_program_for("killed", {}, 5).code, -1);

    p.add("binary", "printf '\\377\\376'; printf fine >&2; exit 0\n");
    Out binary = run_program_for("binary", {}, 5);
    EXPECT_EQ(binary.stdout_text, "");
    EXPECT_EQ(binary.stderr_text, "fine");
    EXPECT_EQ(binary.code, 0);
}

}  // namespace
}  // namespace tovrin::agents

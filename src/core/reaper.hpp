// No process left behind. The application makes itself the reaper of its descendants
// (PR_SET_CHILD_SUBREAPER): a program's child that outlives it (started with setsid or nohup, or
// simply left running) becomes the application's child instead of init's. Every program the
// application starts carries a family tag in its environment ("TOVRIN_FAMILY=<app pid>-<n>"),
// which its descendants inherit across setsid, nohup and double forks; ending a program ends its
// whole family and its process group, signalled again until no member is left. At exit every
// process that carries one of the application's tags is ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovrin::proc {

inline constexpr const char* kFamilyVar = "TOVRIN_FAMILY";

// A new family tag for a program about to start.
std::string new_family();

// Makes this process the reaper of its orphaned descendants and starts the thread that reaps
// those of them that end. Once per process; later calls do nothing.
void become_subreaper();

// Children this process started and whose owner reaps them (a Child, a pseudo-terminal): the
// reaper leaves them alone.
void register_child(pid_t pid);
void unregister_child(pid_t pid);

// Reaps ended children nobody owns (adopted descendants); with `only` or `group`, just those
// pids and the members of that process group.
std::size_t reap_adopted(const std::vector<pid_t>& only = {}, pid_t group = 0);

// Live processes (this one excluded) whose environment carries `tag` exactly, or, with
// `prefix`, a tag that starts with it.
std::vector<pid_t> family_members(const std::string& tag, bool prefix = false);
// Live processes of process group `pg`.
std::vector<pid_t> group_members(pid_t pg);

// Ends a family and a process group (either may be empty: "" / 0): `first` to every member,
// then SIGKILL to every member still there after `grace`, again until none is left (members
// that end are reaped when adopted) or `grace` has passed twice more. True when none is left.
bool end_family(const std::string& tag, pid_t pg, int first, std::chrono::milliseconds grace);

// Ends every process that carries one of this application's family tags (descendants of its
// children, adopted or not), the same way; children it started and still owns are left to their
// owners.
bool end_all_families(std::chrono::milliseconds grace);

}  // namespace tovrin::proc

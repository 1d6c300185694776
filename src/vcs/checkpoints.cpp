/*
 * Stores snapshots of a project folder as git commits under refs of their own, and lists and
 * restores them. create and backup both go through snapshot, which builds a tree in a temporary
 * index, and commit, which wraps it; update-ref then gives the commit its name. restore checks the
 * ref, refuses uncommitted changes unless forced, and makes a backup before it touches a file. The
 * commit message carries the time and label that list reads back, so the format written in commit
 * and the parsing in list have to change together.
 */
#include "vcs/checkpoints.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "core/clock.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "vcs/git.hpp"

namespace tovrin::vcs::checkpoints {

namespace {

// In bytes, which equal characters here because plain_name accepts ASCII alone.
constexpr std::size_t kLongestName = 81;
// In characters: collapse counts code points, so the label may take more bytes than this.
constexpr std::size_t kLongestLabel = 200;
constexpr int kBackupAttempts = 1000;

// The code point at s[i] and its length in bytes; a byte that starts no valid sequence is
// taken alone (and is no whitespace).
char32_t code_point(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    len = 1;
    // The lead byte tells how many continuation bytes follow. A sequence cut off by the end of the
    // string falls back to the single byte, so nothing is read past the end.
    std::size_t need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c < 0x80 || need == 0 || i + need >= s.size()) return c;
    // Keeps the lead byte's payload bits, then adds six bits per continuation byte. For C3 A9:
    // 0x03 shifted by six, plus 0x29, gives 0xE9 with a length of 2.
    char32_t cp = c & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
    for (std::size_t k = 1; k <= need; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    len = need + 1;
    return cp;
}

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Every run of whitespace made one space and none left at either end; then at most `most`
// characters of that.
std::string collapse(std::string_view s, std::size_t most) {
    std::string out;
    bool pending_space = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        if (unicode_space(code_point(s, i, len))) {
            // A space is owed only once something has been written, and is paid only when another
            // character follows. That trims both ends: "  a \t b " becomes "a b".
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(s.substr(i, len));
        }
        i += len;
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < out.size();) {
        // Cuts between characters, not inside one. With npos as the limit this is not reached and
        // the whole text is returned.
        if (chars == most) return out.substr(0, i);
        std::size_t len = 1;
        code_point(out, i, len);
        i += len;
        ++chars;
    }
    return out;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string ref_of(const std::string& thread, const std::string& turn) {
    return std::string(kPrefix) + thread + "/" + turn;
}

// A folder of its own for one temporary index, removed with everything in it at scope end.
class TempFolder {
public:
    static Result<std::unique_ptr<TempFolder>> make() {
        std::string base = env_nonempty("TMPDIR").value_or("/tmp");
        std::error_code ec;
        fs::create_directories(base, ec);
        long long ms = std::max<long long>(0, now_ms());
        std::string tmpl = (fs::path(base) / ("tovrin-cp-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(ms) + "-XXXXXX"))
                               .string();
        // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards. A failure to
        // create the base folder above also surfaces here.
        if (!::mkdtemp(tmpl.data())) return fail(errno_text(errno));
        return std::unique_ptr<TempFolder>(new TempFolder(tmpl));
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // The destructor deletes the folder, so a copy would remove it while the other owner still
    // uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    explicit TempFolder(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

// The tree of HEAD with the folder's files laid over it (.tovrin as HEAD has it) and HEAD itself.
struct Snapshot {
    std::optional<std::string> parent;
    std::string tree;
};

Result<Snapshot> snapshot(const fs::path& folder) {
    TRY(auto temp, TempFolder::make());
    Snapshot s;
    auto head = run(folder, {"rev-parse", "--verify", "-q", "HEAD"});
    // In a repository without commits rev-parse fails. That is no error here: the snapshot then
    // has no parent and starts from an empty index.
    if (head && !trim(*head).empty()) s.parent = std::string(trim(*head));
    // Pointing git at an index of its own leaves the person's staged changes as they are.
    const std::vector<std::pair<std::string, std::string>> index = {
        {"GIT_INDEX_FILE", (temp->path() / "index").string()}};
    // Starting from HEAD keeps what the add below does not cover: .tovrin, and tracked files that
    // match an ignore rule, would otherwise be missing from the tree.
    if (s.parent) TRY_VOID(run(folder, {"read-tree", *s.parent}, index));
    // Takes in new, changed and deleted files; untracked files that git ignores stay out.
    TRY_VOID(run(folder, scoped({"add", "-A"}), index));
    TRY(std::string tree, run(folder, {"write-tree"}, index));
    s.tree = std::string(trim(tree));
    return s;
}

// The checkpoint commit of a snapshot, with its message and time; not yet named by a ref.
Result<Checkpoint> commit(const fs::path& folder, const Snapshot& snap, const std::string& thread,
                          const std::string& turn, const std::string& label) {
    Checkpoint cp{ref_of(thread, turn), thread, turn, "", iso_from_ms(now_ms()), label};
    // list takes the time from after the last " at " of this subject line and the label from the
    // body, which the blank line separates.
    std::string message = "tovrin checkpoint " + thread + "/" + turn + " at " + cp.at;
    if (!label.empty()) message += "\n\n" + label;
    std::vector<std::string> args = {"commit-tree", snap.tree};
    if (snap.parent) args.insert(args.end(), {"-p", *snap.parent});
    args.insert(args.end(), {"-m", message});
    // With author and committer both given, commit-tree works even where the person has set no git
    // identity.
    const std::string email = TOVRIN_CHECKPOINT_EMAIL;
    TRY(std::string sha, run(folder, args,
                             {{"GIT_AUTHOR_NAME", "Tovrin"},
                              {"GIT_AUTHOR_EMAIL", email},
                              {"GIT_COMMITTER_NAME", "Tovrin"},
                              {"GIT_COMMITTER_EMAIL", email}}));
    cp.sha = std::string(trim(sha));
    return cp;
}

bool ref_exists(const fs::path& folder, const std::string& ref) {
    auto r = run(folder, {"rev-parse", "--verify", "-q", ref});
    return r && !trim(*r).empty();
}

}  // namespace

Result<std::string> run(const fs::path& folder, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& vars) {
    proc::Command cmd = git_command(folder, args);
    // Set on top of the environment git_command prepared, for this one call.
    for (const auto& [name, value] : vars) cmd.env.set(name, value);
    auto r = proc::run(cmd);
    switch (r.end) {
        case proc::RunResult::End::StartFailed:
            return fail("could not run git: " + r.error);
        case proc::RunResult::End::WaitFailed:
            return fail("could not wait for git: " + r.error);
        default:
            break;
    }
    // Output is returned untrimmed, so callers that expect an object id trim the newline
    // themselves. On failure git's own error text becomes the message.
    if (r.success()) return utf8_lossy(r.out);
    return fail(std::string(trim(utf8_lossy(r.err))));
}

bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > kLongestName) return false;
    char first = name.front();
    // Together with the check of all characters below, this leaves a letter or digit in front. Git
    // refuses ref parts that begin with a dot or contain "..", and a slash would break the
    // thread/turn split.
    if (first == '.' || first == '_' || first == '-') return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), name_char);
}

Result<std::pair<std::string, std::string>> parse_ref(std::string_view ref) {
    auto refuse = [&] { return fail("not a checkpoint: " + std::string(ref)); };
    if (!starts_with(ref, kPrefix)) return refuse();
    auto parts = split(ref.substr(kPrefix.size()), '/');
    // Exactly two parts: "t1/u1" after the prefix gives t1 and u1, while "t1" or "t1/u1/x" is
    // refused.
    if (parts.size() != 2 || !plain_name(parts[0]) || !plain_name(parts[1])) return refuse();
    return std::make_pair(parts[0], parts[1]);
}

std::string clean_label(std::string_view label) { return collapse(label, kLongestLabel); }

Result<Checkpoint> create(const fs::path& folder, const std::string& thread, const std::string& turn,
                          const std::optional<std::string>& label) {
    if (!plain_name(thread)) return fail("not a valid thread: " + thread);
    if (!plain_name(turn)) return fail("not a valid turn: " + turn);
    std::string cleaned = clean_label(label.value_or(""));
    TRY(Snapshot snap, snapshot(folder));
    TRY(Checkpoint cp, commit(folder, snap, thread, turn, cleaned));
    // No old value is given, so a second checkpoint for the same thread and turn replaces the
    // first; backup avoids that for its own names.
    TRY_VOID(run(folder, {"update-ref", cp.ref, cp.sha}));
    return cp;
}

Result<std::vector<Checkpoint>> list(const fs::path& folder, const std::optional<std::string>& thread) {
    std::string pattern(kPrefix);
    if (thread) {
        if (!plain_name(*thread)) return fail("not a valid thread: " + *thread);
        // The closing slash keeps thread "t1" from also matching "t10".
        pattern += *thread + "/";
    }
    auto out = run(folder, {"for-each-ref",
                            "--format=%(refname)%09%(objectname)%09%(creatordate:iso-strict)%09%(contents:subject)"
                            "%09%(contents:body)%00",
                            pattern});
    std::vector<Checkpoint> found;
    // A failed git call gives an empty list, not an error.
    if (!out) return found;
    for (const auto& raw : split(*out, '\0')) {
        std::string_view rec = raw;
        while (!rec.empty() && rec.front() == '\n') rec.remove_prefix(1);
        // The fields are ref, commit, date, subject and body. What follows the last NUL is just a
        // newline, so it comes out empty and is skipped below.
        auto f = split(rec, '\t');
        if (f.size() < 3 || f[0].empty()) continue;
        auto names = parse_ref(f[0]);
        if (!names) continue;
        Checkpoint cp;
        cp.ref = f[0];
        cp.sha = f[1];
        cp.thread = names->first;
        cp.turn = names->second;
        std::string subject = f.size() > 3 ? f[3] : "";
        std::string body = f.size() > 4 ? f[4] : "";
        // The commit's own date is the fallback; the time in the subject wins when it ends in Z,
        // as the one written by commit does.
        cp.at = f[2];
        if (auto at = subject.rfind(" at "); at != std::string::npos) {
            std::string t = subject.substr(at + 4);
            if (!t.empty() && t.back() == 'Z') cp.at = t;
        }
        // Turns the line breaks git leaves in the body into single spaces, without a length limit.
        cp.label = collapse(body, std::string::npos);
        found.push_back(std::move(cp));
    }
    // Newest first. Comparing as text follows the order in time as long as the times share one
    // format.
    std::stable_sort(found.begin(), found.end(), [](const Checkpoint& a, const Checkpoint& b) { return a.at > b.at; });
    return found;
}

Result<Checkpoint> backup(const fs::path& folder, const std::string& thread, const std::string& restored,
                          std::int64_t at_ms) {
    std::string stamp;
    for (char c : iso_from_ms(at_ms))
        if ((c >= '0' && c <= '9') || c == 'T') stamp += c;
    // A time of 2024-05-06T07:08:09.123Z leaves 20240506T070809123, whose first 15 characters and
    // last 3 give before-restore-20240506T070809.123. That is 34 characters and passes plain_name,
    // so list and restore accept the backup.
    const std::string base = "before-restore-" + stamp.substr(0, 15) + "." + stamp.substr(15, 3);
    const std::string label = clean_label("before restoring " + restored);
    // Taken once, before the loop: a name that is taken costs another commit but not another pass
    // over the folder.
    TRY(Snapshot snap, snapshot(folder));
    for (int n = 1; n <= kBackupAttempts; ++n) {
        std::string turn = n == 1 ? base : base + "-" + std::to_string(n);
        TRY(Checkpoint cp, commit(folder, snap, thread, turn, label));
        // Created only when the name is free, so an earlier backup is never moved.
        auto made = run(folder, {"update-ref", cp.ref, cp.sha, ""});
        if (made) return cp;
        // Tells a taken name from any other failure. If the ref exists, the next try adds -2, -3
        // and so on; if not, another name would not help and git's error is returned.
        if (!ref_exists(folder, cp.ref)) return made.take_error();
    }
    return fail("could not name a backup checkpoint in thread " + thread);
}

Result<RestoreOutcome> restore(const fs::path& folder, const std::string& ref, bool force) {
    TRY(auto names, parse_ref(ref));
    // The suffix makes git follow the ref to a commit and fail when there is none.
    auto resolved = run(folder, {"rev-parse", "--verify", "-q", ref + "^{commit}"});
    if (!resolved || trim(*resolved).empty()) return fail("no such checkpoint: " + ref);
    // Later steps use this id rather than the ref, so a ref that moves meanwhile cannot change
    // what is restored.
    const std::string commit_id(trim(*resolved));

    TRY(std::string status, run(folder, scoped({"status", "--porcelain", "-z", "--untracked-files=all"})));
    std::size_t changed = status_entries(status);
    if (changed > 0 && !force)
        return fail("unsaved changes: " + std::to_string(changed) + " file" + (changed == 1 ? "" : "s") +
                    " changed since the last commit. Restoring replaces them; a backup checkpoint is made "
                    "first. Ask the person, then restore with force.");

    // Made even when nothing has changed. If it fails, the restore ends here with the folder
    // untouched.
    TRY(Checkpoint saved, backup(folder, names.first, ref.substr(kPrefix.size()), now_ms()));

    TRY(std::string held_out, run(folder, {"ls-tree", "-r", "--name-only", "-z", commit_id}));
    std::vector<std::string> held_list = nul_items(held_out);
    const std::set<std::string> held(held_list.begin(), held_list.end());
    TRY(std::string others, run(folder, {"ls-files", "--others", "--exclude-standard", "-z"}));
    // Untracked files that the checkpoint lacks. Git's restore removes tracked files missing from
    // its source but leaves untracked ones, so these are deleted separately. Ignored files are not
    // listed and stay.
    std::vector<std::string> doomed;
    for (auto& p : nul_items(others))
        if (!starts_with(p, ".tovrin/") && !held.count(p)) doomed.push_back(std::move(p));
    std::sort(doomed.begin(), doomed.end());

    // Both listings came first, so an error in them leaves the files alone. With --worktree alone,
    // neither the index nor HEAD moves.
    TRY_VOID(run(folder, scoped({"restore", "--source=" + commit_id, "--worktree"})));

    RestoreOutcome outcome{ref, saved.ref, {}};
    for (auto& p : doomed) {
        // A file that cannot be deleted does not fail the restore; it is just left out of removed.
        std::error_code ec;
        // A folder git lists (another repository inside this one) is not empty and stays.
        if (fs::remove(folder / p, ec)) outcome.removed.push_back(std::move(p));
    }
    return outcome;
}

}  // namespace tovrin::vcs::checkpoints

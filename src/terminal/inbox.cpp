// The agents' terminal inbox: request files under .tovrin/terminal/inbox claimed by rename and
// carried out on threads of their own, receipts in done/, and the host.json heartbeat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/clock.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"
#include "terminal/host_state.hpp"
#include "terminal/threads.hpp"

namespace tovrin::terminal {

namespace {

constexpr std::size_t MAX_REQUEST_BYTES = 65536;

// The names in a folder (raw paths and their text), or none when it cannot be listed.
std::optional<std::vector<std::pair<fs::path, std::string>>> list_names(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<std::pair<fs::path, std::string>> out;
    // A listing that breaks off midway still returns the names read so far; only a folder that
    // cannot be opened gives none.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        out.emplace_back(it->path(), utf8_lossy(it->path().filename().string()));
    return out;
}

// A request file: a regular file (no link, no pipe) of at most 64 KiB of UTF-8 text.
Result<std::string> read_request(const fs::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps
    // a pipe without a writer from blocking this thread before the type check below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may overwrite errno.
        int err = errno;
        ::close(fd);
        return fail(errno_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // One byte past the limit is enough to tell the two cases apart: a file of 65536 bytes passes,
    // one of 65537 or more fails, and a huge file is never read whole.
    auto out = read_fd(fd, MAX_REQUEST_BYTES + 1);
    ::close(fd);
    if (!out) return out;
    if (out->size() > MAX_REQUEST_BYTES) return fail("larger than 64 KiB");
    if (!is_valid_utf8(*out)) return fail("stream did not contain valid UTF-8");
    return out;
}

}  // namespace

std::shared_ptr<StopFlag> Inbox::open(const std::string& root) {
    // Held to the end, so of two callers racing to be first only one gets a flag, and leftover
    // claims are gone before that caller can start a poller.
    auto t = served_.lock();
    if (auto it = t->find(root); it != t->end()) {
        ++it->second.count;
        return nullptr;
    }
    // Claims left by an earlier run that never finished them.
    auto folder = terminal_folder(root);
    if (auto names = folder ? list_names(*folder / "inbox") : std::nullopt)
        for (const auto& [path, name] : *names)
            if (ends_with(name, ".running")) ::unlink(path.c_str());
    Serving s;
    s.count = 1;
    // Copied before the move below, which would leave s.stop null.
    auto stop = s.stop;
    t->emplace(root, std::move(s));
    return stop;
}

void Inbox::attach(const std::string& root, const std::shared_ptr<StopFlag>& stop, std::thread thread) {
    auto t = served_.lock();
    auto it = t->find(root);
    // The flag is compared as well as the root: the inbox may have been closed and opened again
    // since this caller's open, and the entry then belongs to another poller.
    if (it != t->end() && it->second.stop == stop) {
        if (it->second.thread) it->second.thread->detach();
        it->second.thread = std::move(thread);
    } else {
        thread.detach();  // stopped meanwhile; the thread sees its flag and ends
    }
}

bool Inbox::release(const std::string& root) {
    auto t = served_.lock();
    auto it = t->find(root);
    if (it == t->end()) return false;
    // With two watchers, the first release sees 2 and answers false, the second sees 1 and answers
    // true. The entry stays in the map until close.
    std::size_t before = it->second.count;
    if (it->second.count > 0) --it->second.count;
    return before <= 1;
}

bool Inbox::close(const std::string& root) {
    std::optional<Serving> s;
    {
        // The entry is taken out under the lock but joined after it is released, so other users of
        // the map do not wait for the poller to finish its tick.
        auto t = served_.lock();
        auto it = t->find(root);
        if (it == t->end()) return false;
        s = std::move(it->second);
        t->erase(it);
    }
    s->stop->set();
    if (s->thread && s->thread->joinable()) {
        // A thread cannot join itself, so a close made from the poller lets it run out on its own.
        if (s->thread->get_id() == std::this_thread::get_id())
            s->thread->detach();
        else
            s->thread->join();
    }
    return true;
}

bool Inbox::serving(const std::string& root) const { return served_.lock()->count(root) > 0; }

std::vector<std::string> Inbox::roots() const {
    std::vector<std::string> out;
    auto t = served_.lock();
    for (const auto& [root, s] : *t) out.push_back(root);
    return out;
}

bool Inbox::handling(const std::string& root, const std::string& id) {
    return live_.lock()->insert(key_of(root, id)).second;
}

void Inbox::handled(const std::string& root, const std::string& id) { live_.lock()->erase(key_of(root, id)); }

void TerminalHost::serve(const std::string& root) {
    if (inner_->shutting_down) return;
    std::shared_ptr<StopFlag> stop = inner_->inbox.open(root);
    if (!stop) return;
    // Records that still say running, with no live session or start claim behind them, are marked
    // lost before the poller starts, so its requests come after this cleanup.
    for (const auto& f : list_terminal_files(root))
        if (f.meta.status == TerminalStatus::Running && !is_live(root, f.id) && !is_claimed(root, f.id))
            (void)mark_lost(root, f.id);

    // The thread works on its own copy of the host, so it does not depend on the lifetime of the
    // object serve was called on.
    TerminalHost host = *this;
    auto interval = inner_->config.poll_interval;
    auto thread = start_thread("terminal-inbox", [host, root, stop, interval]() mutable {
        std::optional<std::chrono::steady_clock::time_point> beat;
        while (!stop->stop) {
            host.tick(root, beat);
            if (stop->sleep(interval)) break;
        }
    });
    if (!thread) return;
    inner_->inbox.attach(root, stop, std::move(*thread));
}

void TerminalHost::unserve(const std::string& root) {
    if (inner_->inbox.release(root)) stop_serving(root);
}

void TerminalHost::stop_serving(const std::string& root) {
    // Closing comes first: once an attached poller has been joined, no tick of it can write
    // host.json again after the removal. A call from the poller itself does not wait.
    if (!inner_->inbox.close(root)) return;
    if (auto folder = terminal_folder(root)) ::unlink((*folder / "host.json").c_str());
}

bool TerminalHost::is_served(const std::string& root) const { return inner_->inbox.serving(root); }

void TerminalHost::tick(const std::string& root,
                        std::optional<std::chrono::steady_clock::time_point>& beat) {
    auto now = std::chrono::steady_clock::now();
    // Nothing is read or written through a `.tovrin` or `terminal` folder that is a link.
    auto folder = terminal_folder(root);
    if (!folder) return;
    // The cast drops fractions, so 2.9 s counts as 2 and the beat waits for a later tick. An unset
    // beat writes at once; without a .tovrin folder nothing is written and beat stays as it was.
    if ((!beat || std::chrono::duration_cast<std::chrono::seconds>(now - *beat).count() >= 3) &&
        fs::is_directory(fs::path(root) / ".tovrin")) {
        beat = now;
        OJson hb = OJson::object();
        // A clock set before 1970 gives 0 here instead of wrapping to a huge unsigned number.
        hb["at"] = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms(), 0));
        hb["pid"] = static_cast<std::uint32_t>(::getpid());
        (void)write_atomic(*folder / "host.json", dump_compact(hb));
    }

    auto entries = list_names(*folder / "inbox");
    if (!entries) return;
    std::vector<std::pair<fs::path, std::string>> requests;
    for (auto& e : *entries)
        if (ends_with(e.second, ".json")) requests.push_back(std::move(e));
    // Requests are started in name order, but each runs on its own thread, so they may finish in
    // another order.
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });

    for (const auto& [path, name] : requests) {
        // At the bound, the remaining files wait in the inbox for a later tick.
        if (inner_->inbox.full(inner_->config.max_requests)) break;
        fs::path claimed = path;
        claimed += ".running";
        // The rename is the claim: if the file has already gone, it fails and the request is
        // skipped. The new name ends in .json.running, so later ticks do not pick it up.
        if (::rename(path.c_str(), claimed.c_str()) != 0) continue;
        // Counted before the thread exists, so the bound check for the next file already includes
        // it. One request_ended must match it, either in the thread or in the failed-start branch.
        inner_->inbox.request_started();
        TerminalHost host = *this;
        bool started = start_detached("terminal-request", [host, root, name, claimed]() mutable {
            // An exception leaving a thread function would end the whole process; catching it here
            // also makes sure the count goes down.
            try {
                host.take(root, name, claimed);
            } catch (...) {
                ::unlink(claimed.c_str());
            }
            host.inner_->inbox.request_ended();
        });
        if (!started) {
            inner_->inbox.request_ended();
            ::unlink(claimed.c_str());
        }
    }
}

void TerminalHost::take(const std::string& root, const std::string& name, const fs::path& claimed) {
    // Drops the five characters of ".json", so "a1.json" gives "a1". The caller passes only names
    // with that ending, so the subtraction cannot wrap.
    std::string id = name.substr(0, name.size() - 5);
    bool first = inner_->inbox.handling(root, id);

    TerminalReceipt receipt;
    if (!first) {
        receipt = {id, ReceiptStatus::Error, std::nullopt, std::nullopt,
                   "another request with the id " + id + " is still being handled"};
    } else if (auto text = read_request(claimed); !text) {
        receipt = {id, ReceiptStatus::Error, std::nullopt, std::nullopt, "unreadable request: " + text.error()};
    } else if (auto value = parse_json(*text); !value) {
        receipt = {id, ReceiptStatus::Error, std::nullopt, std::nullopt, "unreadable request: " + value.error()};
    } else if (auto req = parse_request(id, *value); !req) {
        receipt = {id, ReceiptStatus::Error, std::nullopt, std::nullopt, req.error()};
    } else {
        // Caught here rather than in the thread so that the failure still gets a receipt and the
        // id is still released below.
        try {
            receipt = handle_request(root, *req);
        } catch (const std::exception& e) {
            receipt = {id, ReceiptStatus::Error, std::nullopt, std::nullopt, e.what()};
        }
    }
    // The receipt is attempted before the claim is removed and the id released, so the same id is
    // not carried out again before then.
    if (auto folder = terminal_folder(root)) (void)write_atomic(*folder / "done" / (id + ".json"), receipt_line(receipt));
    ::unlink(claimed.c_str());
    // Only the request that marked the id may release it; a refused duplicate would otherwise free
    // it while the first is still running.
    if (first) inner_->inbox.handled(root, id);
}

}  // namespace tovrin::terminal

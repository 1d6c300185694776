/*
 * Lets the application run without a desktop: missing platform services are replaced by ones that
 * fail at once with a readable reason. Dialog answers travel as futures, so a refusal and a user's
 * later choice reach the caller the same way.
 */
#include "app/platform.hpp"

#include "core/env.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace tovrin::app {

// Works on a copy and fills only empty members; `window` may stay null, which reveal_main checks
// for.
Platform Platform::complete() const {
    Platform p = *this;
    if (!p.opener) p.opener = std::make_shared<HeadlessOpener>();
    if (!p.dialogs) p.dialogs = std::make_shared<HeadlessDialogs>();
    if (!p.notifier) p.notifier = std::make_shared<HeadlessNotifier>();
    if (!p.data_dir) p.data_dir = default_data_dir;
    return p;
}

Result<fs::path> default_data_dir() {
    // Relative values of XDG_DATA_HOME are invalid and ignored.
    if (auto xdg = env_nonempty("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute())
        return fs::path(*xdg) / TOVRIN_BUNDLE_ID;
    TRY(fs::path home, absolute_home());
    return home / ".local" / "share" / TOVRIN_BUNDLE_ID;
}

Status HeadlessOpener::open(const std::string&) {
    return fail("there is no desktop here to open links with");
}

std::future<DialogAnswer> ready_answer(DialogAnswer answer) {
    std::promise<DialogAnswer> p;
    // Set before `p` is destroyed, so the future holds an answer, not a broken promise.
    p.set_value(std::move(answer));
    return p.get_future();
}

// Blocks until answered; a promise dropped unanswered makes get() throw, which becomes the error
// `closed`.
DialogAnswer await_answer(std::future<DialogAnswer> answer, const std::string& closed) {
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(closed);
    }
}

std::future<DialogAnswer> HeadlessDialogs::pick_folder(const std::string&) {
    return ready_answer(fail("there is no window here to show a folder dialog in"));
}

std::future<DialogAnswer> HeadlessDialogs::save_file(const std::string&, const std::string&) {
    return ready_answer(fail("there is no window here to show a save dialog in"));
}

Status HeadlessNotifier::notify(const std::string&, const std::string&) {
    return fail("there is no desktop here to show notifications on");
}

}  // namespace tovrin::app

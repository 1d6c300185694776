// The desktop services commands reach through the application handle, each a small interface:
// opening outside links, the native folder and save dialogs, notifications, the main window
// and the application data folder. The desktop shell supplies the Linux implementations; the
// headless defaults here serve the development host and the tests.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tovrin::app {

namespace fs = std::filesystem;

// Opens a link with the desktop's default handler (no particular application named).
class Opener {
public:
    virtual ~Opener() = default;
    // The failure's message is the handler's own error text.
    virtual Status open(const std::string& url) = 0;
};

// What a dialog answers: the chosen path, or none when the person cancelled. A failure carries
// a message (no dialog can be shown). A promise dropped without a value (a broken promise)
// means the dialog closed without an answer.
using DialogAnswer = Result<std::optional<fs::path>>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Chooses an existing folder; no starting folder.
    virtual std::future<DialogAnswer> pick_folder(const std::string& title) = 0;
    // Chooses where to save a file, suggesting `file_name`; no starting folder, no filters.
    virtual std::future<DialogAnswer> save_file(const std::string& title, const std::string& file_name) = 0;
};

// System notifications the interface asks for.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual Status notify(const std::string& title, const std::string& body) = 0;
};

// The window "main". Each request may fail on its own; callers ignore the failure.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
};

// The services of one application. Missing pieces are filled with the headless defaults.
struct Platform {
    std::shared_ptr<Opener> opener;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<Notifier> notifier;
    std::shared_ptr<MainWindow> window;  // none without a window
    // The application data folder (not created here), or the message why there is none.
    std::function<Result<fs::path>()> data_dir;

    // The same services with every missing one replaced by its headless default.
    Platform complete() const;
};

// $XDG_DATA_HOME/<bundle id> when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/<bundle id>; the message says why there is none.
Result<fs::path> default_data_dir();

// Headless stand-ins: no desktop, no dialogs, no window.
class HeadlessOpener : public Opener {
public:
    Status open(const std::string& url) override;
};

class HeadlessDialogs : public Dialogs {
public:
    std::future<DialogAnswer> pick_folder(const std::string& title) override;
    std::future<DialogAnswer> save_file(const std::string& title, const std::string& file_name) override;
};

class HeadlessNotifier : public Notifier {
public:
    Status notify(const std::string& title, const std::string& body) override;
};

// A future that already holds `answer`.
std::future<DialogAnswer> ready_answer(DialogAnswer answer);
// Waits for a dialog's answer; a dialog that closed without one fails with `closed`.
DialogAnswer await_answer(std::future<DialogAnswer> answer, const std::string& closed);

}  // namespace tovrin::app

/*
 * Passes a link to GIO and turns a failure into a Status, copying the message before the GError is
 * freed.
 */
#include "platform/opener_gio.hpp"

#include <gio/gio.h>

namespace tovrin::platform {

Status GioOpener::open(const std::string& url) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
    std::string why = err ? err->message : "the link could not be opened";
    g_clear_error(&err);
    return fail(why);
}

}  // namespace tovrin::platform

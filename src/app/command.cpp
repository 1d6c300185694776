/*
 * Looks up a call's arguments in its JSON object and words the errors for those missing or
 * malformed.
 */
#include "app/command.hpp"

#include "core/paths.hpp"

namespace tovrin::app {

const Json* Call::find(std::string_view key) const {
    // Arguments that are not an object hold no keys, so a required key then reads as missing and
    // an optional one as absent.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

std::string Call::missing_key(std::string_view key) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: command " +
           command_ + " missing required key " + std::string(key);
}

std::string Call::invalid_arg(std::string_view key, const std::string& why) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why;
}

Result<fs::path> Call::root() const { return project_root(arg<std::string>("root")); }

ChannelPtr Call::channel(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throw ArgError(missing_key(key));
    ChannelPtr ch;
    // No resolver, or a value of another shape, leaves `ch` null, which rejects the call below.
    if (channels_ && v->is_object() && v->contains("__channel")) ch = channels_(*v);
    if (!ch) throw ArgError(invalid_arg(key, "expected a channel reference"));
    return ch;
}

}  // namespace tovrin::app

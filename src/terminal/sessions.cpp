/*
 * Keeps the live sessions in a map keyed by project root and node id, each operation under the
 * map's lock. Lookups hand out shared pointers, so a session stays usable after its removal.
 */
#include "terminal/sessions.hpp"

namespace tovrin::terminal {

std::shared_ptr<Session> Sessions::find(const std::string& root, const std::string& id) const {
    auto t = map_.lock();
    auto it = t->find(key_of(root, id));
    return it == t->end() ? nullptr : it->second;
}

bool Sessions::contains(const std::string& root, const std::string& id) const {
    return map_.lock()->count(key_of(root, id)) > 0;
}

void Sessions::add(const std::shared_ptr<Session>& s) { (*map_.lock())[key_of(s->root, s->id)] = s; }

bool Sessions::remove(const std::shared_ptr<Session>& s) {
    auto t = map_.lock();
    auto it = t->find(key_of(s->root, s->id));
    // Compares pointers: when a newer session has taken the node, the old one's end must not
    // unregister it.
    if (it == t->end() || it->second != s) return false;
    t->erase(it);
    return true;
}

std::vector<std::shared_ptr<Session>> Sessions::all() const {
    std::vector<std::shared_ptr<Session>> out;
    auto t = map_.lock();
    for (const auto& [key, s] : *t) out.push_back(s);
    return out;
}

bool Sessions::empty() const { return map_.lock()->empty(); }

}  // namespace tovrin::terminal

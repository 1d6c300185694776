#include "app/shell.hpp"

#include "core/text.hpp"

namespace tovrin::app {

Status open_url(Opener& opener, const std::string& url) {
    if (!starts_with(url, "https://") && !starts_with(url, "http://") && !starts_with(url, "mailto:"))
        return fail("only http, https and mailto links open from Rudeze");
    return opener.open(url);
}

}  // namespace tovrin::app

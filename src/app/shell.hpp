// Opening outside links with the desktop's default handler.
#pragma once

#include <string>

#include "app/platform.hpp"

namespace tovrin::app {

// Only texts beginning with "https://", "http://" or "mailto:" (exactly, case-sensitive) go
// to the opener; anything else is refused without opening.
Status open_url(Opener& opener, const std::string& url);

}  // namespace tovrin::app

// Opening outside links with the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "app/platform.hpp"

namespace tovrin::app {

// True for the links the code view opens a project in an outside editor with: "vscode://file",
// "cursor://file" or "zed://file" followed by an absolute path whose segments are
// percent-encoded (no raw blank, no escape that decodes to a control character).
bool editor_link(std::string_view url);

// Only texts beginning with "https://", "http://" or "mailto:" (exactly, case-sensitive), and
// editor links, go to the opener; anything else is refused without opening.
Status open_url(Opener& opener, const std::string& url);

}  // namespace tovrin::app

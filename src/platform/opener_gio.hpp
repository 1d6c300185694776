// Opening outside links on Linux: the desktop's default handler for the link, through GIO.
#pragma once

#include <string>

#include "app/platform.hpp"

namespace tovrin::platform {

// Opens links with the desktop's default handler through GIO (never a command line).
class GioOpener : public app::Opener {
public:
    Status open(const std::string& url) override;
};

}  // namespace tovrin::platform

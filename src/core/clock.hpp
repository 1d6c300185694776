// Wall-clock time as the application records it: milliseconds since the epoch.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

// Milliseconds since the epoch as ISO 8601 UTC with three fraction digits: 1970-01-01T00:00:00.000Z.
std::string iso_from_ms(std::int64_t ms);
std::int64_t now_ms();

}  // namespace tovrin

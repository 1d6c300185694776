# Writes the bytes of IN as a C++ array into the header OUT (run at build time).
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated at build time from the kit's plugin/launch.json; do not edit.\n"
  "#pragma once\n\n"
  "namespace tovrin::agents::generated {\n"
  "inline constexpr unsigned char kLaunchJson[] = {${bytes}};\n"
  "}  // namespace tovrin::agents::generated\n")
file(RENAME "${OUT}.tmp" "${OUT}")

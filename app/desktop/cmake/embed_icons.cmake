# Writes the packaging icons into a C++ source as byte arrays, smallest first.
# Run as: cmake -DOUT=<file.cpp> -DICONS="<a.png>;<b.png>" -P embed_icons.cmake
set(body "// Generated from the packaging icons; do not edit.\n#include \"platform/icon.hpp\"\n\nnamespace lumiko::platform {\nnamespace {\n")
set(entries "")
set(index 0)
foreach(icon IN LISTS ICONS)
  file(READ "${icon}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char icon_${index}[] = {${bytes}};\n")
  string(APPEND entries "    {icon_${index}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "const IconPng icons[] = {\n${entries}};\n}  // namespace\n\n"
                   "std::span<const IconPng> packaging_icons() { return icons; }\n\n}  // namespace lumiko::platform\n")
file(WRITE "${OUT}" "${body}")

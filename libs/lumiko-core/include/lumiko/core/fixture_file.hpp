#pragma once

// Reading a file the user picked for import. The first bytes, never the name,
// tell a GDTF archive (its description's text is answered) from text (a JSON
// object is answered parsed, XML-like text whole). The size limits are checked
// against the open file, and the bytes are read from that same file, so a
// file swapped or grown after the check is never read past its limit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace lumiko::core {

inline constexpr std::uint64_t kFixtureArchiveLimit = 128u * 1024u * 1024u;
inline constexpr std::uint64_t kFixtureTextLimit = 1024u * 1024u;

inline constexpr const char* kFixtureTooBig = "this file is too big to be a fixture";
inline constexpr const char* kNotAFixtureFile =
    "this file isn't a fixture file (it isn't a JSON object, a QLC+ .qxf or a GDTF file)";

// A string (a GDTF description or XML text) or a JSON object; else the one
// sentence that says why not.
std::expected<nlohmann::json, std::string> read_fixture_file(const std::string& path);

}  // namespace lumiko::core

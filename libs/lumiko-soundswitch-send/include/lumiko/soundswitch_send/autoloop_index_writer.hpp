#pragma once

// Writes an autoloop index file from its parsed form.

#include <cstdint>
#include <vector>

#include "lumiko/soundswitch/autoloop_index.hpp"

namespace lumiko::soundswitch {

// The file's bytes: records and lists in the order held, `start` and `end`
// ignored. For every file parse_autoloop_index accepts, encoding the parsed
// index gives the same bytes. Checks nothing: the caller passes kind 2 or 3,
// names that are valid strings and lists that keep the file's rules.
[[nodiscard]] std::vector<std::uint8_t> encode_index_file(const AutoloopIndex& index);

}  // namespace lumiko::soundswitch

#pragma once

// How the program's JSON stores replace their files: guard, create the
// folder, write "<name>.json.tmp" next to the target, rename it over the
// target. A store changes its value in memory only after this succeeded, so
// a failed save leaves the old value in force.

#include <expected>
#include <filesystem>
#include <string_view>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

enum class StoreDurability {
  // No flush: a crash may lose the latest save (the old file stays intact or
  // the new one is complete on file systems that order the rename).
  plain,
  // The temporary file is flushed before the rename and the folder after it.
  flushed,
};

// The temporary file of a store: the target with its extension replaced by
// "json.tmp" ("preferences.json" -> "preferences.json.tmp").
std::filesystem::path store_temporary_path(const std::filesystem::path& target);

// Writes `text` as the store file `target`. Errors: the write guard's refusal,
// or the operating system's error of the failing step (no path added). A
// temporary file left by a failed step stays; the next save truncates it.
std::expected<void, Error> write_json_store(const std::filesystem::path& target, std::string_view text,
                                            StoreDurability durability = StoreDurability::plain);

}  // namespace lumiko::core

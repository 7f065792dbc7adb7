#pragma once

// How the program's JSON stores replace their files: guard, create the
// folder, write a fresh temporary file next to the target (see
// write_replacing), rename it over the target. A store changes its value in
// memory only after this succeeded, so a failed save leaves the old value in
// force.

#include <expected>
#include <filesystem>
#include <string_view>

#include "lumiko/core/error.hpp"
#include "lumiko/core/wall_clock.hpp"

namespace lumiko::core {

enum class StoreDurability {
  // No flush: a crash may lose the latest save (the old file stays intact or
  // the new one is complete on file systems that order the rename).
  plain,
  // The temporary file is flushed before the rename and the folder after it.
  flushed,
};

// Writes `text` as the store file `target`. Errors: the write guard's refusal,
// or the operating system's error of the failing step (no path added). A
// failed step removes the temporary file it made.
std::expected<void, Error> write_json_store(const std::filesystem::path& target, std::string_view text,
                                            StoreDurability durability = StoreDurability::plain);

// Moves a store file that cannot be read aside as
// "<stem>.broken-<seconds>.json" in the same folder (replacing one of the
// same second), so that the next save does not overwrite what the user had.
std::expected<void, Error> set_aside_damaged(const std::filesystem::path& file, std::string_view stem,
                                             const WallClock& clock);

}  // namespace lumiko::core

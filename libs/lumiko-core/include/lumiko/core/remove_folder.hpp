#pragma once

// Guarded removal of a folder with everything in it.

#include <expected>
#include <filesystem>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// Whether a folder may be removed with everything in it: nothing in it may be
// something the write guard protects. Links are not followed (a link is
// removed, never what it points to); the walk stops at the first refusal, so
// nothing inside a project is even entered.
std::expected<void, Error> check_removable(const std::filesystem::path& folder);

// Removes a folder with everything in it after check_removable; a missing
// folder is an error, as for any other removal that finds nothing to remove.
std::expected<void, Error> remove_folder(const std::filesystem::path& folder);

}  // namespace lumiko::core

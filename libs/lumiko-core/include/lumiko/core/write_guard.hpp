#pragma once

// The write guard: no file of this program is ever created, replaced, moved
// or deleted inside a SoundSwitch project.

#include <expected>
#include <filesystem>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// Ok when `target` may be written. Refuses (kind permission_denied) with
// "lumiko never writes in a SoundSwitch project ({})" when the path as given,
// or its resolved form, passes through a SoundSwitch project: a component
// whose extension is "ssproj" (any ASCII case), or a folder holding both the
// plain files "SoundSwitchVenues.bin" and ".ssproj".
std::expected<void, Error> guard_write_path(const std::filesystem::path& target);

// The same judgement for a file that is replaced by a rename: a link at the
// name itself is replaced, never written through, so the folder is resolved
// and the name is judged as it stands.
std::expected<void, Error> guard_replace_path(const std::filesystem::path& target);

}  // namespace lumiko::core

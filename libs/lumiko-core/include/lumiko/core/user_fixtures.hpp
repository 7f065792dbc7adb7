#pragma once

// The user's own fixture profiles: one JSON file "<slug>.json" per profile in
// the fixtures folder, the replaced content of the latest save beside it as
// "<slug>.prev.json", deleted profiles in ".trash". A profile is an opaque
// JSON object; only its `id` ("user/<slug>") is read. Every failure is one
// English sentence.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumiko/core/wall_clock.hpp"

namespace lumiko::core {

// The longest slug after "user/".
inline constexpr std::size_t kMaxUserFixtureSlug = 100;

// "<slug>.json" for "user/<slug>", the slug being 1 to 100 of a-z, 0-9 and
// "-", not beginning with "-".
std::expected<std::string, std::string> user_fixture_file_name(std::string_view id);

// The names of the files a listing reads, sorted by their bytes: plain files
// (no folders, no links) whose UTF-8 names end in ".json" but not
// ".prev.json" and do not begin with ".". A folder that cannot be enumerated
// gives no names.
std::vector<std::string> list_fixture_files(const std::filesystem::path& folder);

// {fixtures: [the profiles that passed every check], broken: [{file, reason}]}.
// Changes no file and never fails.
nlohmann::ordered_json list_user_fixtures(const std::filesystem::path& folder);

// Writes the profile as "<slug>.json" (creating the folder), keeping the
// content it replaces as "<slug>.prev.json".
std::expected<void, std::string> save_user_fixture(const std::filesystem::path& folder, const nlohmann::json& fixture);

// Moves "<slug>.json" to ".trash/<slug>-<milliseconds>.json".
std::expected<void, std::string> delete_user_fixture(const std::filesystem::path& folder, std::string_view id,
                                                     const WallClock& clock);

// Writes a fixture file (a JSON object) to a path the user picked, through a
// fresh temporary file beside it and a rename; nothing that stood beside the
// target is touched.
std::expected<void, std::string> export_fixture_file(const std::filesystem::path& path, const nlohmann::json& file);

}  // namespace lumiko::core

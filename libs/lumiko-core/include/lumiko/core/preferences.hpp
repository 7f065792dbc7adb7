#pragma once

// The user's settings kept by the back end (preferences.json) and the
// progress of the get-started guide.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumiko/core/error.hpp"
#include "lumiko/core/poison_mutex.hpp"
#include "lumiko/core/wall_clock.hpp"

namespace lumiko::core {

inline constexpr std::array<std::string_view, 5> kGuideItems = {"move", "lights", "record", "connect", "describe"};

struct Guide {
  bool dismissed = false;
  // Items completed, in completion order, each at most once.
  std::vector<std::string> done;

  friend bool operator==(const Guide&, const Guide&) = default;
};

// Members in the order of the file.
struct Preferences {
  bool keep_in_menu_bar = true;
  bool seen_live = false;
  std::optional<Guide> guide;
  bool record_music = false;
  std::int32_t music_offset_ms = 0;

  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The record as the file holds it: keepInMenuBar, seenLive, guide (null or
// {dismissed, done}), recordMusic, musicOffsetMs.
nlohmann::ordered_json preferences_to_json(const Preferences& preferences);

// Strict reading of the file's text: absent members default, unknown keys are
// skipped, a wrong type, a number outside 32 bits, a duplicate key or text
// after the value is an error.
std::expected<Preferences, Error> parse_preferences(std::string_view text);

// The record in `path`, or the defaults when the file is missing, unreadable
// or damaged in any way. Never fails. A file that was read but is damaged is
// first set aside as preferences.broken-<seconds>.json (see
// set_aside_damaged), so the next save does not overwrite it.
Preferences load_preferences(const std::filesystem::path& path, const WallClock& clock = system_wall_clock());

// Writes the record by the JSON-store rule. Errors: the write guard's text or
// the operating system's error text.
std::expected<void, Error> save_preferences(const std::filesystem::path& path, const Preferences& preferences);

// Applies a guide action ("open", "dismiss", "done" with an item) to `guide`
// and answers whether it changed (the caller saves only then). Anything else
// is the error "unknown guide change {action} {item:?}".
std::expected<bool, Error> apply_guide_change(std::optional<Guide>& guide, std::string_view action,
                                              std::optional<std::string_view> item);

// The writers' rule: under the lock, change a copy of the record in force;
// when `change` reports a change, save the copy at `path` and only after the
// save succeeded let it replace the record in force. An error of `change` or
// of the save is answered and leaves the record in force as it was. The save
// happens under the lock, so two saves never overlap.
std::expected<void, Error> change_preferences(
    PoisonMutex<Preferences>& preferences, const std::filesystem::path& path,
    const std::function<std::expected<bool, Error>(Preferences& copy)>& change);

}  // namespace lumiko::core

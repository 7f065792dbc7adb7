/*
 * Keeps the user's preferences as a JSON file and in memory. Loading falls back to defaults when
 * the text cannot be read or parsed. Changes go through change_preferences, which edits a copy
 * under the lock, saves it and only then puts it in force. apply_guide_change works on the guide
 * alone and returns the same kind of result that change_preferences expects from its callback:
 * true for changed, false for nothing to save.
 */
#include "lumiko/core/preferences.hpp"

#include <algorithm>
#include <cstdio>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/json_store.hpp"
#include "lumiko/core/text_file.hpp"
#include "internal.hpp"

namespace lumiko::core {

namespace {

using json = nlohmann::json;

using detail::invalid;

// A missing key leaves `out` untouched, so the default set by the caller stays. A present key of
// another type, null included, is an error.
std::expected<void, Error> read_bool(const json& object, const char* key, bool& out) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_boolean()) return std::unexpected(invalid(std::string("`") + key + "` must be a boolean"));
  out = it->get<bool>();
  return {};
}

// Success has two forms: an empty optional for null, and a Guide. Item names in `done` are taken
// as they are, without a check against kGuideItems.
std::expected<std::optional<Guide>, Error> read_guide(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return std::unexpected(invalid("`guide` must be null or an object"));
  Guide guide;
  if (auto ok = read_bool(value, "dismissed", guide.dismissed); !ok) return std::unexpected(ok.error());
  if (const auto it = value.find("done"); it != value.end()) {
    if (!it->is_array()) return std::unexpected(invalid("`done` must be an array of strings"));
    for (const json& item : *it) {
      if (!item.is_string()) return std::unexpected(invalid("`done` must be an array of strings"));
      guide.done.push_back(item.get<std::string>());
    }
  }
  return guide;
}

// Rust-style debug text of an optional item: None, or Some("...") with the
// item's quotes, backslashes and control characters escaped.
std::string debug_item(std::optional<std::string_view> item) {
  if (!item) return "None";
  std::string out = "Some(\"";
  for (const char c : *item) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace

// The ordered type keeps members in the order they are added here, so the same preferences give
// the same text. An absent guide is written as null, which read_guide turns back into an empty
// optional.
nlohmann::ordered_json preferences_to_json(const Preferences& preferences) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["keepInMenuBar"] = preferences.keep_in_menu_bar;
  out["seenLive"] = preferences.seen_live;
  if (preferences.guide) {
    nlohmann::ordered_json guide = nlohmann::ordered_json::object();
    guide["dismissed"] = preferences.guide->dismissed;
    guide["done"] = nlohmann::ordered_json::array();
    for (const std::string& item : preferences.guide->done) guide["done"].push_back(item);
    out["guide"] = std::move(guide);
  } else {
    out["guide"] = nullptr;
  }
  out["recordMusic"] = preferences.record_music;
  out["musicOffsetMs"] = preferences.music_offset_ms;
  return out;
}

// Missing members keep their defaults and unknown ones are ignored. One member of the wrong type
// rejects the whole text.
std::expected<Preferences, Error> parse_preferences(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json& root = *parsed;
  if (!root.is_object()) return std::unexpected(invalid("preferences must be a JSON object"));

  Preferences preferences;
  if (auto ok = read_bool(root, "keepInMenuBar", preferences.keep_in_menu_bar); !ok) return std::unexpected(ok.error());
  if (auto ok = read_bool(root, "seenLive", preferences.seen_live); !ok) return std::unexpected(ok.error());
  if (auto ok = read_bool(root, "recordMusic", preferences.record_music); !ok) return std::unexpected(ok.error());
  if (const auto it = root.find("guide"); it != root.end()) {
    auto guide = read_guide(*it);
    if (!guide) return std::unexpected(guide.error());
    preferences.guide = std::move(*guide);
  }
  if (const auto it = root.find("musicOffsetMs"); it != root.end()) {
    const auto offset = json_as_int32(*it);
    if (!offset) return std::unexpected(invalid("`musicOffsetMs` must be a 32-bit integer"));
    preferences.music_offset_ms = *offset;
  }
  return preferences;
}

Preferences load_preferences(const std::filesystem::path& path, const WallClock& clock) {
  const auto text = read_file_bytes(path);
  // A file that cannot be read, such as on a first start, gives the defaults and nothing is set
  // aside.
  if (!text) return Preferences{};
  auto parsed = parse_preferences(*text);
  if (parsed) return std::move(*parsed);
  // Kept for the user before the next change writes the defaults over it; a
  // failure to move it does not stop the start.
  (void)set_aside_damaged(path, "preferences", clock);
  return Preferences{};
}

std::expected<void, Error> save_preferences(const std::filesystem::path& path, const Preferences& preferences) {
  return write_json_store(path, to_json_text(preferences_to_json(preferences)));
}

std::expected<void, Error> change_preferences(
    PoisonMutex<Preferences>& preferences, const std::filesystem::path& path,
    const std::function<std::expected<bool, Error>(Preferences& copy)>& change) {
  // The lock is held through the callback and the save, so two changes cannot both start from the
  // same old values and lose one of them.
  auto in_force = preferences.lock();
  Preferences copy = *in_force;
  const auto changed = change(copy);
  if (!changed) return std::unexpected(changed.error());
  // The callback reported no change, so the file is not rewritten.
  if (!*changed) return {};
  // Saved before it is put in force: if the write fails, memory still holds the old preferences
  // and the caller gets the error.
  if (auto saved = save_preferences(path, copy); !saved) return saved;
  *in_force = std::move(copy);
  return {};
}

// Returns whether the guide changed; an action that does not fit is an error. "open" and "dismiss"
// must come without an item, and "done" needs one.
std::expected<bool, Error> apply_guide_change(std::optional<Guide>& guide, std::string_view action,
                                              std::optional<std::string_view> item) {
  if (action == "open" && !item) {
    if (!guide) {
      guide = Guide{};
      return true;
    }
    // Opening a guide that is already open returns false, which spares a save.
    const bool was_dismissed = guide->dismissed;
    guide->dismissed = false;
    return was_dismissed;
  }
  if (action == "dismiss" && !item) {
    if (!guide || guide->dismissed) return false;
    guide->dismissed = true;
    return true;
  }
  // An item outside kGuideItems falls through to the error below. With no guide, or with the item
  // already in the list, the call returns false, so `done` gains no duplicates here.
  if (action == "done" && item && std::ranges::find(kGuideItems, *item) != kGuideItems.end()) {
    if (!guide || std::ranges::find(guide->done, *item) != guide->done.end()) return false;
    guide->done.emplace_back(*item);
    return true;
  }
  return std::unexpected(make_error("unknown guide change " + std::string(action) + " " + debug_item(item)));
}

}  // namespace lumiko::core

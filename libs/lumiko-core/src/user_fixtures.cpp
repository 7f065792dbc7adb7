/*
 * Keeps user fixtures as JSON files in one folder, one file per fixture, named after its id.
 * Listing, saving and deleting share user_fixture_file_name, so the id decides the path. A save
 * keeps the replaced content beside the file, and a delete moves the file into a trash folder.
 * Listing reports unusable files with a reason instead of failing, while the other operations
 * return an error message.
 */
#include "lumiko/core/user_fixtures.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/error.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUserPrefix = "user/";
constexpr std::string_view kJson = ".json";
constexpr std::string_view kPrevJson = ".prev.json";
constexpr const char* kTrash = ".trash";

bool is_slug_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The `id` member of a profile, when it is an object with a text id.
const std::string* fixture_id(const nlohmann::json& value) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find("id");
  if (it == value.end() || !it->is_string()) return nullptr;
  // Points into `value`, so it is valid only as long as that JSON object lives unchanged.
  return it->get_ptr<const std::string*>();
}

// A plain file, judged without following a link at the name.
bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto status = entry.symlink_status(ec);
  return !ec && status.type() == fs::file_type::regular;
}

// Backups also end in ".json" and have to be excluded by their longer suffix. The leading-dot test
// also drops a file named just ".json", and the UTF-8 test ensures that names can be written to
// JSON.
bool is_listed_name(std::string_view name) {
  return name.size() >= kJson.size() && name.ends_with(kJson) && !name.ends_with(kPrevJson) &&
         !name.starts_with('.') && is_valid_utf8(name);
}

std::string folder_error(const std::error_code& ec) { return os_error(ec).message; }

}  // namespace

// Maps "user/my-par" to "my-par.json". The slug can hold neither a slash nor a dot, so an id can't
// lead out of the folder or name a ".prev.json" backup.
std::expected<std::string, std::string> user_fixture_file_name(std::string_view id) {
  if (!id.starts_with(kUserPrefix)) {
    return std::unexpected("\"" + std::string(id) + "\" isn't a user fixture id (they start with \"user/\")");
  }
  const std::string_view slug = id.substr(kUserPrefix.size());
  // The empty test has to come first: front() on an empty view is undefined, and all_of accepts an
  // empty range.
  const bool ok = !slug.empty() && slug.size() <= kMaxUserFixtureSlug && slug.front() != '-' &&
                  std::all_of(slug.begin(), slug.end(), is_slug_char);
  if (!ok) {
    return std::unexpected("\"" + std::string(id) +
                           "\": after \"user/\" an id has lowercase letters, digits and dashes only");
  }
  return std::string(slug) + std::string(kJson);
}

// A folder that is missing or can't be opened gives an empty list, not an error.
std::vector<std::string> list_fixture_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  // An error while enumerating ends the listing with the names gathered so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_plain_file(*it)) continue;
    std::string name = it->path().filename().native();
    if (is_listed_name(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting makes the listing repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Puts each listed file either in "fixtures" or, with a reason, in "broken", so one damaged file
// doesn't hide the others.
nlohmann::ordered_json list_user_fixtures(const fs::path& folder) {
  nlohmann::ordered_json fixtures = nlohmann::ordered_json::array();
  nlohmann::ordered_json broken = nlohmann::ordered_json::array();
  auto report = [&](const std::string& file, std::string reason) {
    nlohmann::ordered_json entry;
    entry["file"] = file;
    entry["reason"] = std::move(reason);
    broken.push_back(std::move(entry));
  };
  for (const auto& name : list_fixture_files(folder)) {
    const auto bytes = read_file_bytes(folder / name, kUserFixtureMaxBytes);
    if (!bytes) {
      report(name, bytes.error().message);
      continue;
    }
    const auto value = parse_json_strict(*bytes);
    if (!value) {
      report(name, "not valid JSON");
      continue;
    }
    const std::string* id = fixture_id(*value);
    if (!id) {
      report(name, "no fixture id");
      continue;
    }
    const auto expected_name = user_fixture_file_name(*id);
    // A file "a.json" holding the id "user/b" is reported as broken, since saving or deleting
    // "user/b" would act on "b.json". This also keeps two listed fixtures from sharing an id.
    if (!expected_name || *expected_name != name) {
      report(name, "the file name doesn't match the fixture's id");
      continue;
    }
    // Sorted by key, as the file was written.
    fixtures.push_back(nlohmann::ordered_json::parse(value->dump()));
  }
  nlohmann::ordered_json out;
  out["fixtures"] = std::move(fixtures);
  out["broken"] = std::move(broken);
  return out;
}

// Checks the id, the path and the size before creating the folder or writing, so a refused fixture
// leaves the disk as it was.
std::expected<void, std::string> save_user_fixture(const fs::path& folder, const nlohmann::json& fixture) {
  const std::string* id = fixture_id(fixture);
  if (!id) return std::unexpected("the fixture has no id");
  const auto name = user_fixture_file_name(*id);
  if (!name) return std::unexpected(name.error());
  const fs::path target = folder / *name;
  if (auto guarded = guard_write_path(target); !guarded) return std::unexpected(path_message(target, guarded.error().message));
  const std::string text = to_json_text(fixture);
  // A fixture is never written larger than it can be read back: the file on disk stays.
  if (text.size() > kUserFixtureMaxBytes) return std::unexpected(std::string(kUserFixtureTooLarge));

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(path_message(target, folder_error(ec)));

  // Once the new content is on disk, the content it replaces is kept as
  // "<slug>.prev.json"; best effort, it never fails the save.
  ReplaceOptions options;
  options.flush = false;
  // Has to run before the rename, while the target still holds the old content; afterwards it
  // would copy the new one. The captured references stay valid because write_replacing is called
  // within this function.
  options.hooks.before_rename = [&](const fs::path&) -> std::expected<void, Error> {
    // The content the save replaces, never a file a link at the name points to.
    const auto old_bytes = read_file_bytes(target, kUserFixtureMaxBytes, Links::refuse);
    // A first save has nothing to keep, and old content that is a link, too large or unreadable is
    // skipped. Returning success lets the save go on.
    if (!old_bytes) return {};
    // From "my-par.json" to "my-par", giving "my-par.prev.json". The name is the same each time,
    // so only one earlier version is kept.
    const std::string stem = name->substr(0, name->size() - kJson.size());
    ReplaceOptions copy;
    copy.flush = false;
    (void)write_replacing(folder / (stem + std::string(kPrevJson)), *old_bytes, copy);
    return {};
  };
  if (auto written = write_replacing(target, text, options); !written) {
    return std::unexpected(path_message(target, written.error().message));
  }
  return {};
}

// Moves the file to the trash folder without reading it, so a fixture that is too large or holds
// broken JSON can still be deleted.
std::expected<void, std::string> delete_user_fixture(const fs::path& folder, std::string_view id,
                                                     const WallClock& clock) {
  const auto name = user_fixture_file_name(id);
  if (!name) return std::unexpected(name.error());
  const fs::path target = folder / *name;
  struct stat st {};
  // lstat doesn't follow a link, so even one that points nowhere counts as present, and the rename
  // below moves the link itself, not its target.
  if (::lstat(target.c_str(), &st) != 0) return std::unexpected("no fixture " + std::string(id));

  const fs::path trash = folder / kTrash;
  if (auto guarded = guard_write_path(trash); !guarded) return std::unexpected(guarded.error().message);
  // A deleted fixture stays in the data folder: a link standing as the trash could send it anywhere.
  if (::lstat(trash.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return std::unexpected(path_message(trash, "not a folder"));
  }
  std::error_code ec;
  // An existing folder isn't an error here, so the call serves the first delete and later ones
  // alike.
  fs::create_directories(trash, ec);
  if (ec) return std::unexpected(folder_error(ec));

  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(clock().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge number. At 1500 ms after the
  // epoch, "my-par.json" becomes "my-par-1500.json", so copies deleted at different times stay
  // side by side.
  const auto ms = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  const std::string stem = name->substr(0, name->size() - kJson.size());
  const fs::path moved = trash / (stem + "-" + std::to_string(ms) + std::string(kJson));
  if (::rename(target.c_str(), moved.c_str()) != 0) return std::unexpected(last_os_error().message);
  return {};
}

// Writes to a path the caller picks, outside the rules for stored fixtures: it needs a JSON object
// but checks neither id nor size, and it sets no hook, so no previous version is kept.
std::expected<void, std::string> export_fixture_file(const fs::path& path, const nlohmann::json& file) {
  if (!file.is_object()) return std::unexpected("a fixture file is a JSON object");
  if (auto guarded = guard_write_path(path); !guarded) return std::unexpected(path_message(path, guarded.error().message));
  ReplaceOptions options;
  options.flush = false;
  if (auto written = write_replacing(path, to_json_text(file), options); !written) {
    return std::unexpected(path_message(path, written.error().message));
  }
  return {};
}

}  // namespace lumiko::core

#include "lumiko/core/shows.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/json_store.hpp"
#include "lumiko/core/show_names.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/core/write_guard.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr const char* kIndexFile = "index.json";
constexpr const char* kShowFile = "show.json";

Error invalid(std::string message) { return make_error(std::move(message), ErrorKind::invalid_data); }

fs::path index_path(const ShowsStore& store) { return store.shows_dir / kIndexFile; }

// Exists, links followed; a path that cannot be examined counts as absent.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// Anything at the name, a link (also a dangling one) included.
bool name_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

std::expected<void, Error> set_aside(const fs::path& file, std::string_view stem, const WallClock& clock) {
  return set_aside_damaged(file, stem, clock);
}

// Folders of the shows folder that can be shows, in byte order of their names.
std::vector<std::string> show_folder_names(const fs::path& shows_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(shows_dir, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    const bool folder = it->is_directory(type_ec);  // links followed
    if (type_ec || !folder) continue;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || !is_plain_show_id(name)) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_empty_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it == fs::directory_iterator();
}

}  // namespace

Error no_show_error(std::string_view id) {
  return make_error("There is no show \u201c" + std::string(id) + "\u201d.", ErrorKind::not_found);
}

const ShowInfo* find_show(const ShowsStore& store, std::string_view id) {
  for (const ShowInfo& show : store.index.shows) {
    if (show.id == id) return &show;
  }
  return nullptr;
}

fs::path show_folder(const ShowsStore& store, std::string_view id) { return store.shows_dir / fs::path(id); }

fs::path show_recordings_folder(const ShowsStore& store, std::string_view id) {
  return store.recordings_root / fs::path(id);
}

std::string shows_index_text(const ShowsIndex& index) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["active"] = index.active;
  out["shows"] = nlohmann::ordered_json::array();
  for (const ShowInfo& show : index.shows) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["id"] = show.id;
    entry["name"] = show.name;
    out["shows"].push_back(std::move(entry));
  }
  return to_json_text(out);
}

std::expected<ShowsIndex, Error> parse_shows_index(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json& root = *parsed;
  if (!root.is_object()) return std::unexpected(invalid("the shows index must be an object"));
  const auto active = root.find("active");
  if (active == root.end() || !active->is_string()) {
    return std::unexpected(invalid("`active` must be a string"));
  }
  const auto shows = root.find("shows");
  if (shows == root.end() || !shows->is_array()) return std::unexpected(invalid("`shows` must be an array"));

  ShowsIndex index;
  index.active = active->get<std::string>();
  for (const json& entry : *shows) {
    if (!entry.is_object()) return std::unexpected(invalid("a show must be an object"));
    const auto id = entry.find("id");
    const auto name = entry.find("name");
    if (id == entry.end() || !id->is_string() || name == entry.end() || !name->is_string()) {
      return std::unexpected(invalid("a show needs the strings `id` and `name`"));
    }
    index.shows.push_back({id->get<std::string>(), name->get<std::string>()});
  }
  return index;
}

std::expected<ShowsStore, Error> load_shows_index(const fs::path& shows_dir, const fs::path& recordings_root,
                                                  WallClock clock) {
  ShowsStore store;
  store.shows_dir = shows_dir;
  store.recordings_root = recordings_root;
  store.index.active = std::string(kDefaultShowId);
  store.clock = std::move(clock);

  const fs::path path = index_path(store);
  // Bytes, not text: an index that is not UTF-8 is damaged like any other
  // that does not parse, and is set aside and rebuilt.
  auto text = read_file_bytes(path);
  bool dropped = false;
  if (!text) {
    if (text.error().kind != ErrorKind::not_found) return std::unexpected(with_path(path, text.error()));
    if (auto rebuilt = rebuild_shows_index(store); !rebuilt) return std::unexpected(rebuilt.error());
  } else {
    auto parsed = parse_shows_index(*text);
    if (parsed) {
      // Ids become folder paths that are listed and removed: only plain
      // folder names are taken from the file.
      const auto before = parsed->shows.size();
      std::erase_if(parsed->shows, [](const ShowInfo& show) { return !is_plain_show_id(show.id); });
      dropped = parsed->shows.size() != before;
      if (dropped) store.notes.push_back(path_message(path, "shows whose ids are no plain folder names were dropped"));
      // Names follow the rules of names given in the program; a hand-edited
      // one that breaks them is cut (every status carries every name).
      for (ShowInfo& show : parsed->shows) {
        if (check_show_name(show.name)) continue;
        show.name = name_within_rules(show.name, show.id);
        store.notes.push_back(path_message(path, "the name of the show \u201c" + show.id +
                                                     "\u201d broke the name rules and was cut to \u201c" + show.name +
                                                     "\u201d"));
        dropped = true;
      }
    }
    if (!parsed || parsed->shows.empty()) {
      // Keep the damaged file for the user; a failure to move it does not
      // stop the start, the rebuild then writes over it.
      (void)set_aside(path, "index", store.clock);
      if (auto rebuilt = rebuild_shows_index(store); !rebuilt) return std::unexpected(rebuilt.error());
      store.notes.clear();
      if (!parsed) store.notes.push_back(path_message(path, "damaged (" + parsed.error().message + "); set aside"));
      dropped = false;
    } else {
      store.index = std::move(*parsed);
    }
  }

  if (!find_show(store, store.index.active)) {
    ShowsIndex repaired = store.index;
    repaired.active = repaired.shows.front().id;
    if (auto saved = save_shows_index(store, std::move(repaired)); !saved) return std::unexpected(saved.error());
  } else if (dropped) {
    if (auto saved = save_shows_index(store, store.index); !saved) return std::unexpected(saved.error());
  }
  return store;
}

std::expected<void, Error> rebuild_shows_index(ShowsStore& store) {
  const std::vector<std::string> names = show_folder_names(store.shows_dir);
  const bool default_show = names.empty() || (names.size() == 1 && names.front() == kDefaultShowId &&
                                              is_empty_folder(store.shows_dir / names.front()));

  ShowsIndex index;
  if (default_show) {
    const fs::path folder = show_folder(store, kDefaultShowId);
    store.fresh = !entry_exists(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error(ec));
    index.active = std::string(kDefaultShowId);
    index.shows.push_back({std::string(kDefaultShowId), std::string(kDefaultShowName)});
  } else {
    index.active = names.front();
    for (const std::string& name : names) index.shows.push_back({name, name});
  }
  return save_shows_index(store, std::move(index));
}

std::expected<void, Error> save_shows_index(ShowsStore& store, ShowsIndex index) {
  const std::string text = shows_index_text(index);
  if (auto written = write_json_store(index_path(store), text); !written) return written;
  store.index = std::move(index);
  ++store.revision;
  return {};
}

std::expected<void, Error> add_show_to_index(ShowsStore& store, ShowInfo info) {
  ShowsIndex index = store.index;
  index.shows.push_back(std::move(info));
  return save_shows_index(store, std::move(index));
}

std::string show_id_from_name(const ShowsStore& store, std::string_view trimmed_name) {
  const std::string base = show_id_base(trimmed_name);
  auto taken = [&](const std::string& candidate) {
    return find_show(store, candidate) != nullptr || name_taken(store.shows_dir / candidate) ||
           name_taken(store.recordings_root / candidate);
  };
  std::string candidate = base;
  for (std::uint64_t counter = 2; taken(candidate); ++counter) {
    candidate = base + "-" + std::to_string(counter);
  }
  return candidate;
}

std::expected<ShowInfo, Error> duplicate_show_files(ShowsStore& store, std::string_view source_id,
                                                    std::string_view name) {
  if (!find_show(store, source_id)) return std::unexpected(no_show_error(source_id));
  auto trimmed = check_show_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  ShowInfo info{show_id_from_name(store, *trimmed), std::move(*trimmed)};

  const fs::path folder = show_folder(store, info.id);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error(ec));

  const fs::path source = show_folder(store, source_id) / kShowFile;
  if (entry_exists(source)) {
    auto bytes = read_file_bytes(source, store.show_file_max_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto copied = write_atomic(folder / kShowFile, *bytes); !copied) return std::unexpected(copied.error());
  }

  if (auto saved = add_show_to_index(store, info); !saved) return std::unexpected(saved.error());
  return info;
}

std::expected<std::optional<nlohmann::json>, Error> load_show_file(ShowsStore& store, std::string_view id) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  const fs::path path = show_folder(store, id) / kShowFile;
  auto text = read_text_file(path, store.show_file_max_bytes);
  if (!text) {
    if (text.error().kind == ErrorKind::not_found) return std::nullopt;
    return std::unexpected(with_path(path, text.error()));
  }
  auto parsed = parse_json_strict(*text);
  if (parsed) return std::optional<nlohmann::json>(std::move(*parsed));
  if (auto moved = set_aside(path, "show", store.clock); !moved) return std::unexpected(moved.error());
  return std::nullopt;
}

std::optional<std::uint64_t> document_version(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto version = document.find("version");
  if (version == document.end()) return std::nullopt;
  return json_as_uint64(*version);
}

std::optional<std::string> version_backup_name(std::optional<std::uint64_t> new_version, std::string_view old_text) {
  if (!new_version) return std::nullopt;
  const auto old_document = parse_json_strict(old_text);
  if (!old_document) return std::nullopt;
  const auto old_version = document_version(*old_document);
  if (!old_version || *old_version >= *new_version) return std::nullopt;
  return "show.v" + std::to_string(*old_version) + ".json";
}

std::expected<void, Error> save_show_file(ShowsStore& store, std::string_view id, const nlohmann::json& document) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  const fs::path folder = show_folder(store, id);
  const fs::path target = folder / kShowFile;
  if (auto guarded = guard_write_path(target); !guarded) return guarded;
  const std::string text = to_json_text(document);
  // A show is never written larger than it can be read back: the file on disk stays.
  if (text.size() > store.show_file_max_bytes) return std::unexpected(make_error(show_too_large(store.show_file_max_bytes)));

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error(ec));

  // Once the new file is on disk, copies of the file it replaces; best
  // effort, they never fail the save. They are written like any other file
  // (never through a link standing at their names).
  AtomicWriteHooks hooks;
  hooks.before_rename = [&](const fs::path&) -> std::expected<void, Error> {
    const auto old_bytes = read_file_bytes(target, store.show_file_max_bytes);
    if (!old_bytes) return {};
    ReplaceOptions copy;
    copy.flush = false;
    if (const auto backup = version_backup_name(document_version(document), *old_bytes)) {
      const fs::path backup_path = folder / *backup;
      if (!name_taken(backup_path)) (void)write_replacing(backup_path, *old_bytes, copy);
    }
    (void)write_replacing(folder / "show.prev.json", *old_bytes, copy);
    return {};
  };
  return write_atomic(target, text, hooks);
}

}  // namespace lumiko::core

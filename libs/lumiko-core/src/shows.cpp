#include "lumiko/core/shows.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>
#include <system_error>

#include "lumiko/core/atomic_write.hpp"
#include "lumiko/core/json_io.hpp"
#include "lumiko/core/json_store.hpp"
#include "lumiko/core/show_names.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/core/write_guard.hpp"
#include "internal.hpp"

namespace lumiko::core {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr const char* kIndexFile = "index.json";
constexpr const char* kShowFile = "show.json";

using detail::invalid;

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
  return make_new_show(store, name, source_id, std::nullopt);
}

std::expected<ShowFile, Error> show_file(const ShowsStore& store, std::string_view id) {
  if (!find_show(store, id)) return std::unexpected(no_show_error(id));
  return ShowFile{show_folder(store, id), store.show_file_max_bytes, store.clock};
}

std::expected<std::optional<nlohmann::json>, Error> load_show_document(const ShowFile& file, BrokenShow broken) {
  const fs::path path = file.folder / kShowFile;
  auto text = read_text_file(path, file.max_bytes);
  if (!text) {
    if (text.error().kind == ErrorKind::not_found) return std::nullopt;
    return std::unexpected(with_path(path, text.error()));
  }
  auto parsed = parse_json_strict(*text);
  if (parsed) return std::optional<nlohmann::json>(std::move(*parsed));
  if (broken == BrokenShow::report)
    return std::unexpected(make_error(std::string(kBrokenShow), ErrorKind::invalid_data));
  // Gone meanwhile: set aside by another load already.
  if (auto moved = set_aside(path, "show", file.clock); !moved && moved.error().kind != ErrorKind::not_found)
    return std::unexpected(moved.error());
  return std::nullopt;
}

std::expected<std::optional<nlohmann::json>, Error> load_show_file(ShowsStore& store, std::string_view id) {
  auto file = show_file(store, id);
  if (!file) return std::unexpected(file.error());
  return load_show_document(*file);
}

std::optional<std::uint64_t> document_version(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto version = document.find("version");
  if (version == document.end()) return std::nullopt;
  return json_as_uint64(*version);
}

namespace {

// Reads a document's events up to its top-level `version` member.
class VersionReader final : public nlohmann::json_sax<json> {
 public:
  std::optional<std::uint64_t> version;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t v) override {
    if (at_version()) version = v;
    return value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object_ = true;
    return open();
  }
  bool key(string_t& name) override {
    version_next_ = depth_ == 1 && name == "version";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool at_version() const { return object_ && version_next_ && depth_ == 1; }
  // A value ends the reading when it is the version's: nothing after it matters.
  bool value() { return !std::exchange(version_next_, false) || depth_ != 1; }
  bool open() {
    // A version that is an object or an array is no version: the reading ends.
    if (at_version()) return false;
    version_next_ = false;
    ++depth_;
    return object_;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool object_ = false;
  bool version_next_ = false;
};

// Keeps the file at `target` under a second name, `copy`: a hard link, as a
// show file is only ever replaced, never changed in place. Without `replace` a
// name already taken stays as it is. Where no link can be made (a file system
// without them, a target that is no plain file) the bytes are copied instead.
// Best effort: a copy that can't be made is left out.
void keep_copy(const fs::path& target, const fs::path& copy, bool replace, std::uint64_t max_bytes) {
  std::error_code ec;
  const auto status = fs::symlink_status(target, ec);
  if (!ec && fs::is_regular_file(status)) {
    if (!replace) {
      fs::create_hard_link(target, copy, ec);
      if (!ec || ec == std::errc::file_exists) return;
    } else {
      for (int n = 0; n < 100; ++n) {
        const fs::path linked = copy.parent_path() / (copy.filename().native() + "." + std::to_string(::getpid()) +
                                                      "-" + std::to_string(n) + ".link");
        fs::create_hard_link(target, linked, ec);
        if (ec == std::errc::file_exists) continue;
        if (ec) break;
        fs::rename(linked, copy, ec);  // a link standing at the name is replaced, never followed
        if (!ec) {
          // Renaming onto a second name of the same file changes nothing and leaves the new link behind.
          if (name_taken(linked)) fs::remove(linked, ec);
          return;
        }
        fs::remove(linked, ec);
        break;
      }
    }
  }
  const auto old_bytes = read_file_bytes(target, max_bytes);
  if (!old_bytes) return;
  ReplaceOptions options;
  options.flush = false;
  options.replace = replace;
  (void)write_replacing(copy, *old_bytes, options);
}

}  // namespace

std::optional<std::uint64_t> stored_show_version(const fs::path& path, std::uint64_t max_bytes) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  VersionReader reader;
  (void)json::sax_parse(in, &reader, json::input_format_t::json, false);
  return reader.version;
}

std::expected<void, Error> save_show_document(const ShowFile& file, const nlohmann::json& document) {
  const fs::path& folder = file.folder;
  const fs::path target = folder / kShowFile;
  if (auto guarded = guard_write_path(target); !guarded) return guarded;
  // Measured before the text is made: a show past the cap costs no text.
  if (json_text_size(document) > file.max_bytes) return std::unexpected(make_error(show_too_large(file.max_bytes)));
  const std::string text = to_json_text(document);

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error(ec));

  // Once the new file is on disk, the file it replaces keeps its place as
  // show.prev.json and, when the version rises, as show.v<old>.json; best
  // effort, they never fail the save. The old version is read from the old
  // file's start up to its version member.
  AtomicWriteHooks hooks;
  hooks.before_rename = [&](const fs::path&) -> std::expected<void, Error> {
    if (!entry_exists(target)) return {};
    const auto new_version = document_version(document);
    if (new_version) {
      const auto old_version = stored_show_version(target, file.max_bytes);
      if (old_version && *old_version < *new_version)
        keep_copy(target, folder / ("show.v" + std::to_string(*old_version) + ".json"), false, file.max_bytes);
    }
    keep_copy(target, folder / "show.prev.json", true, file.max_bytes);
    return {};
  };
  return write_atomic(target, text, hooks);
}

Error too_many_shows_error(std::size_t max_shows) {
  return make_error("lumiko keeps up to " + std::to_string(max_shows) + " shows; delete one before making another.");
}

std::expected<NewShow, Error> reserve_new_show(ShowsStore& store, std::string_view name,
                                               std::optional<std::string_view> source_id) {
  if (source_id && !find_show(store, *source_id)) return std::unexpected(no_show_error(*source_id));
  auto trimmed = check_show_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  if (store.index.shows.size() + store.reserved >= store.max_shows)
    return std::unexpected(too_many_shows_error(store.max_shows));
  NewShow show;
  show.info = ShowInfo{show_id_from_name(store, *trimmed), std::move(*trimmed)};
  show.file = ShowFile{show_folder(store, show.info.id), store.show_file_max_bytes, store.clock};
  if (source_id) show.source = show_folder(store, *source_id) / kShowFile;
  std::error_code ec;
  fs::create_directories(show.file.folder, ec);
  if (ec) return std::unexpected(os_error(ec));
  ++store.reserved;
  return show;
}

std::expected<void, Error> write_new_show(const NewShow& show, const std::optional<nlohmann::json>& stage) {
  std::expected<void, Error> written;
  if (show.source) {
    // A source gone meanwhile (deleted) is copied as one without a document.
    auto bytes = read_file_bytes(*show.source, show.file.max_bytes);
    if (bytes) {
      written = write_atomic(show.file.folder / kShowFile, *bytes);
    } else if (bytes.error().kind != ErrorKind::not_found) {
      written = std::unexpected(bytes.error());
    }
  } else if (stage) {
    written = save_show_document(show.file, *stage);
  }
  if (!written) {
    std::error_code ec;
    fs::remove(show.file.folder, ec);
  }
  return written;
}

std::expected<void, Error> list_new_show(ShowsStore& store, const NewShow& show) {
  release_new_show(store);
  return add_show_to_index(store, show.info);
}

void release_new_show(ShowsStore& store) {
  if (store.reserved > 0) --store.reserved;
}

std::expected<ShowInfo, Error> make_new_show(ShowsStore& store, std::string_view name,
                                             std::optional<std::string_view> source_id,
                                             const std::optional<nlohmann::json>& stage) {
  auto show = reserve_new_show(store, name, source_id);
  if (!show) return std::unexpected(show.error());
  if (auto written = write_new_show(*show, stage); !written) {
    release_new_show(store);
    return std::unexpected(written.error());
  }
  if (auto listed = list_new_show(store, *show); !listed) return std::unexpected(listed.error());
  return show->info;
}

std::expected<void, Error> save_show_file(ShowsStore& store, std::string_view id, const nlohmann::json& document) {
  auto file = show_file(store, id);
  if (!file) return std::unexpected(file.error());
  return save_show_document(*file, document);
}

}  // namespace lumiko::core

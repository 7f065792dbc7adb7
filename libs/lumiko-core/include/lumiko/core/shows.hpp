#pragma once

// The show store on disk: the shows folder with index.json and one folder per
// show holding show.json and the copies that protect it (show.prev.json,
// show.v<version>.json, show.broken-<seconds>.json).
//
// Every operation on a ShowsStore expects the caller to hold the store's lock.
// A show's document is read and written without it: show_file() takes what
// the work needs under the lock, and load_show_document/save_show_document do
// the work after it is released. No operation changes `index` in place: a
// change is made on a copy and becomes the store's index only once index.json
// holds it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumiko/core/error.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/wall_clock.hpp"

namespace lumiko::core {

inline constexpr std::string_view kDefaultShowId = "my-venue";
inline constexpr std::string_view kDefaultShowName = "My venue";
// The most shows the store makes: every status record carries the whole list
// (at 1,000 shows a record of 60 to 120 KiB, see docs/performance.md).
inline constexpr std::size_t kMaxShows = 1000;

struct ShowInfo {
  std::string id;
  std::string name;

  friend bool operator==(const ShowInfo&, const ShowInfo&) = default;
};

struct ShowsIndex {
  std::string active;
  std::vector<ShowInfo> shows;

  friend bool operator==(const ShowsIndex&, const ShowsIndex&) = default;
};

struct ShowsStore {
  std::filesystem::path shows_dir;
  std::filesystem::path recordings_root;
  ShowsIndex index;
  // Successful index saves since the store was made (reported as showsRev).
  std::uint64_t revision = 0;
  // Loading had to create the default show's folder: a first start.
  bool fresh = false;
  // What loading repaired in the index (dropped entries, names cut, a
  // damaged file set aside), one line each, for the program's log.
  std::vector<std::string> notes;
  // Time source for the stamps of set-aside files.
  WallClock clock = system_wall_clock();
  // The largest show file written or read (and copied by a duplicate).
  std::uint64_t show_file_max_bytes = kShowFileMaxBytes;
  // The most shows listed before making another is refused.
  std::size_t max_shows = kMaxShows;
  // Shows reserved and not yet listed (their first documents being written
  // without the store): they count against max_shows with the listed ones.
  std::size_t reserved = 0;
};

// The error "There is no show “{id}”.".
Error no_show_error(std::string_view id);

// The listed entry with exactly this id, if any.
const ShowInfo* find_show(const ShowsStore& store, std::string_view id);

// The folder of a show and of its recordings.
std::filesystem::path show_folder(const ShowsStore& store, std::string_view id);
std::filesystem::path show_recordings_folder(const ShowsStore& store, std::string_view id);

// index.json as text: {active, shows [{id, name}]}, pretty, no final newline.
std::string shows_index_text(const ShowsIndex& index);

// Strict reading of index.json: both keys required (also in each entry),
// other keys ignored.
std::expected<ShowsIndex, Error> parse_shows_index(std::string_view text);

// Reads the index, rebuilding it from the show folders when it is missing,
// damaged or empty (a damaged one is first set aside as
// index.broken-<seconds>.json), drops entries whose id is not a plain folder
// name, cuts names that break the name rules (name_within_rules), and
// repairs an active id that names no listed show; what it repaired is noted
// in `notes`. Fails with
// "{path}: {error}" when index.json exists but cannot be read, or with the
// error of the rebuild or the save.
std::expected<ShowsStore, Error> load_shows_index(const std::filesystem::path& shows_dir,
                                                  const std::filesystem::path& recordings_root,
                                                  WallClock clock = system_wall_clock());

// Replaces the index with one made from the show folders (sorted by name,
// each named after its folder), or with the default show "my-venue" when
// there are none.
std::expected<void, Error> rebuild_shows_index(ShowsStore& store);

// Writes `index` as index.json; only then it becomes the store's index and
// the revision rises by one.
std::expected<void, Error> save_shows_index(ShowsStore& store, ShowsIndex index);

// Saves a copy of the index with `info` appended.
std::expected<void, Error> add_show_to_index(ShowsStore& store, ShowInfo info);

// A free id for a trimmed name: the base, or "<base>-2", "<base>-3", ... when
// the id is listed or a folder of that name exists in the shows folder or in
// the recordings root.
std::string show_id_from_name(const ShowsStore& store, std::string_view trimmed_name);

// Makes a new show named `name` holding a byte copy of the source's
// show.json (when it has one) and lists it at the end of the index (the steps
// of NewShow below, all with the store).
std::expected<ShowInfo, Error> duplicate_show_files(ShowsStore& store, std::string_view source_id,
                                                    std::string_view name);

// What a show's file work needs, taken from the store under its lock.
struct ShowFile {
  std::filesystem::path folder;
  std::uint64_t max_bytes = kShowFileMaxBytes;
  WallClock clock = system_wall_clock();
};

// The listed show's ShowFile; "There is no show “{id}”." otherwise.
std::expected<ShowFile, Error> show_file(const ShowsStore& store, std::string_view id);

// What a load does with a show.json that doesn't parse: sets it aside (as
// load_show_file), or answers kBrokenShow (ErrorKind::invalid_data) and leaves
// it, for a caller that sets it aside only while no save of the show runs.
enum class BrokenShow { set_aside, report };
inline constexpr std::string_view kBrokenShow = "show.json doesn't parse";

// load_show_file and save_show_file on a ShowFile, without the store.
std::expected<std::optional<nlohmann::json>, Error> load_show_document(const ShowFile& file,
                                                                       BrokenShow broken = BrokenShow::set_aside);
std::expected<void, Error> save_show_document(const ShowFile& file, const nlohmann::json& document);

// The version of the show file at `path`, read up to its top-level `version`
// member and no further (nothing is kept of what comes before it); none when
// the file can't be read, is larger than `max_bytes`, is no object or has no
// such member that is an integer without sign.
std::optional<std::uint64_t> stored_show_version(const std::filesystem::path& path, std::uint64_t max_bytes);

// The show's document; nothing when it has none. A show.json that does not
// parse is renamed to show.broken-<seconds>.json and also gives nothing.
std::expected<std::optional<nlohmann::json>, Error> load_show_file(ShowsStore& store, std::string_view id);

// Stores `document` as the show's show.json, keeping show.prev.json and, when
// the version rises, show.v<old version>.json. The new file is flushed to disk
// before it replaces the old one.
std::expected<void, Error> save_show_file(ShowsStore& store, std::string_view id, const nlohmann::json& document);

// A document's version: its `version` member when it is an object and the
// member a JSON integer without sign that fits 64 bits.
std::optional<std::uint64_t> document_version(const nlohmann::json& document);

// The refusal "lumiko keeps up to {max_shows} shows; delete one before
// making another.".
Error too_many_shows_error(std::size_t max_shows);

// A show being made (new, or a copy of another), in steps, so that a caller
// holds the store only for the quick ones: its first document may be many
// megabytes. The show is listed only once that document is on disk.
struct NewShow {
  ShowInfo info;
  ShowFile file;
  // A copy's: the source show's show.json.
  std::optional<std::filesystem::path> source;
};

// Quick, with the store: for a copy the source must be listed; checks the
// name and that the store has room for one more show, its listed and its
// reserved shows counted (too_many_shows_error), makes the id and creates the
// show's folder, which keeps the id taken until the show is listed. The show
// stays reserved until list_new_show or release_new_show.
std::expected<NewShow, Error> reserve_new_show(ShowsStore& store, std::string_view name,
                                               std::optional<std::string_view> source_id = std::nullopt);

// Slow, without the store: writes `stage` as a new show's first document, or
// copies a copy's source show.json byte for byte (when it has one). On a
// failure the show's folder is removed again when nothing stands in it.
std::expected<void, Error> write_new_show(const NewShow& show, const std::optional<nlohmann::json>& stage);

// Quick, with the store: lists the show at the end of the index; its
// reservation ends, listed or not.
std::expected<void, Error> list_new_show(ShowsStore& store, const NewShow& show);

// Quick, with the store: ends the reservation of a show that won't be listed
// (its first document couldn't be written).
void release_new_show(ShowsStore& store);

// The steps above in one, all with the store: a copy of `source_id`'s show
// (its document, when it has one), or a new show whose first document is
// `stage` (none when null).
std::expected<ShowInfo, Error> make_new_show(ShowsStore& store, std::string_view name,
                                             std::optional<std::string_view> source_id,
                                             const std::optional<nlohmann::json>& stage);

}  // namespace lumiko::core

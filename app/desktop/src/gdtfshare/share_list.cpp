#include "gdtfshare/share_list.hpp"

#include <array>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/json_store.hpp"
#include "lumiko/core/text_file.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// The members of a row in their order; an array row holds their values so.
constexpr std::array<const char*, 12> kRowMembers = {"rid",      "uuid",     "manufacturer", "fixture",
                                                     "revision", "uploader", "creator",      "lastModified",
                                                     "filesize", "modes",    "name",         "longName"};
constexpr std::size_t kRequiredRowMembers = 10;

bool take_text(const json* value, std::string& out) {
  if (!value || !value->is_string()) return false;
  out = value->get_ref<const std::string&>();
  return true;
}

// Missing or null: absent; a string: present; anything else refuses the row.
bool take_optional_text(const json* value, std::optional<std::string>& out) {
  if (!value || value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) return false;
  out = value->get_ref<const std::string&>();
  return true;
}

bool take_modes(const json* value, std::vector<std::pair<std::string, std::uint32_t>>& out) {
  if (!value || !value->is_array()) return false;
  out.clear();
  out.reserve(value->size());
  for (const json& entry : *value) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) return false;
    const auto channels = core::json_as_uint32(entry[1]);
    if (!channels) return false;
    out.emplace_back(entry[0].get<std::string>(), *channels);
  }
  return true;
}

}  // namespace

std::optional<ShareFixture> read_share_fixture(const json& value) {
  std::array<const json*, kRowMembers.size()> members{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kRowMembers.size(); ++i) {
      auto it = value.find(kRowMembers[i]);
      if (it != value.end()) members[i] = &*it;
    }
  } else if (value.is_array()) {
    if (value.size() < kRequiredRowMembers || value.size() > kRowMembers.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) members[i] = &value[i];
  } else {
    return std::nullopt;
  }

  ShareFixture row;
  const auto rid = members[0] ? core::json_as_uint64(*members[0]) : std::nullopt;
  const auto last_modified = members[7] ? core::json_as_int64(*members[7]) : std::nullopt;
  const auto filesize = members[8] ? core::json_as_uint64(*members[8]) : std::nullopt;
  if (!rid || !last_modified || !filesize) return std::nullopt;
  row.rid = *rid;
  row.last_modified = *last_modified;
  row.filesize = *filesize;
  if (!take_text(members[1], row.uuid) || !take_text(members[2], row.manufacturer) ||
      !take_text(members[3], row.fixture) || !take_text(members[4], row.revision) ||
      !take_text(members[5], row.uploader) || !take_text(members[6], row.creator) ||
      !take_modes(members[9], row.modes) || !take_optional_text(members[10], row.name) ||
      !take_optional_text(members[11], row.long_name))
    return std::nullopt;
  return row;
}

ordered share_fixture_json(const ShareFixture& row) {
  ordered out = ordered::object();
  out["rid"] = row.rid;
  out["uuid"] = row.uuid;
  out["manufacturer"] = row.manufacturer;
  out["fixture"] = row.fixture;
  out["revision"] = row.revision;
  out["uploader"] = row.uploader;
  out["creator"] = row.creator;
  out["lastModified"] = row.last_modified;
  out["filesize"] = row.filesize;
  ordered modes = ordered::array();
  for (const auto& [name, channels] : row.modes) modes.push_back(ordered::array({name, channels}));
  out["modes"] = std::move(modes);
  if (row.name) out["name"] = *row.name;
  if (row.long_name) out["longName"] = *row.long_name;
  return out;
}

std::expected<std::vector<ShareFixture>, GdtfShareError> read_share_list_answer(std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  auto parsed = core::parse_json_strict(text, core::DuplicateKeys::last_wins);
  if (!parsed) return std::unexpected(share_error("server", "not JSON"));
  if (!parsed->is_object()) return std::unexpected(share_error("server", "a list of another format"));
  const auto format = parsed->find("format");
  if (format == parsed->end() || core::json_as_uint64(*format) != 1u)
    return std::unexpected(share_error("server", "a list of another format"));
  const auto fixtures = parsed->find("fixtures");
  if (fixtures == parsed->end() || !fixtures->is_array()) return std::unexpected(share_error("server", "no list"));
  std::vector<ShareFixture> rows;
  rows.reserve(fixtures->size());
  for (const json& value : *fixtures)
    if (auto row = read_share_fixture(value)) rows.push_back(std::move(*row));
  return rows;
}

std::optional<ListCache> parse_list_cache(std::string_view text) {
  auto parsed = core::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const json* format = nullptr;
  const json* fetched_at = nullptr;
  const json* etag = nullptr;
  const json* fixtures = nullptr;
  if (parsed->is_object()) {
    auto find = [&](const char* key) -> const json* {
      auto it = parsed->find(key);
      return it == parsed->end() ? nullptr : &*it;
    };
    format = find("format");
    fetched_at = find("fetchedAt");
    etag = find("etag");
    fixtures = find("fixtures");
  } else if (parsed->is_array() && parsed->size() == 4) {
    format = &(*parsed)[0];
    fetched_at = &(*parsed)[1];
    etag = &(*parsed)[2];
    fixtures = &(*parsed)[3];
  } else {
    return std::nullopt;
  }
  ListCache cache;
  const auto format_number = format ? core::json_as_uint32(*format) : std::nullopt;
  const auto fetched = fetched_at ? core::json_as_int64(*fetched_at) : std::nullopt;
  if (!format_number || !fetched || !take_optional_text(etag, cache.etag) || !fixtures || !fixtures->is_array())
    return std::nullopt;
  cache.format = *format_number;
  cache.fetched_at = *fetched;
  cache.fixtures.reserve(fixtures->size());
  for (const json& value : *fixtures) {
    auto row = read_share_fixture(value);
    if (!row) return std::nullopt;
    cache.fixtures.push_back(std::move(*row));
  }
  if (cache.format != kListCacheFormat) return std::nullopt;
  return cache;
}

std::optional<ListCache> read_list_cache(const std::filesystem::path& path) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse_list_cache(*bytes);
}

std::string list_cache_text(const ListCache& cache) {
  ordered out = ordered::object();
  out["format"] = cache.format;
  out["fetchedAt"] = cache.fetched_at;
  if (cache.etag) out["etag"] = *cache.etag;
  ordered rows = ordered::array();
  for (const ShareFixture& row : cache.fixtures) rows.push_back(share_fixture_json(row));
  out["fixtures"] = std::move(rows);
  return out.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

void save_list_cache(const std::filesystem::path& path, const ListCache& cache) {
  (void)core::write_json_store(path, list_cache_text(cache));
}

platform::Reply share_list_reply(const ListCache& cache) {
  platform::Reply reply = platform::Reply::object();
  reply["fetchedAt"] = cache.fetched_at;
  platform::Reply rows = platform::Reply::array();
  for (const ShareFixture& row : cache.fixtures) rows.push_back(share_fixture_json(row));
  reply["fixtures"] = std::move(rows);
  return reply;
}

bool usable_etag(std::string_view etag) { return platform::is_header_value(etag); }

}  // namespace lumiko

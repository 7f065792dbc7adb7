#pragma once
// The GDTF Share list: its rows (ShareFixture), the proxy's list answer, the
// list cache `list.json` (ListCache) and the list the UI receives.
//
// Rows are read from an object (members in any order, others ignored, `name`
// and `longName` optional or null) or from an array of the member values in
// order (10 to 12 of them). Types are strict: integers must be written as
// integers within their range, texts must be strings. `list.json` refuses a
// member given twice; in the proxy's answer the last repeat counts (the
// difference is made when the text is parsed).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gdtfshare/share_client.hpp"
#include "platform/ipc.hpp"

namespace lumiko {

struct ShareFixture {
  std::uint64_t rid = 0;
  std::string uuid;
  std::string manufacturer;
  std::string fixture;
  std::string revision;
  std::string uploader;
  std::string creator;
  std::int64_t last_modified = 0;
  std::uint64_t filesize = 0;
  std::vector<std::pair<std::string, std::uint32_t>> modes;  // (mode name, channel count)
  std::optional<std::string> name;
  std::optional<std::string> long_name;

  friend bool operator==(const ShareFixture&, const ShareFixture&) = default;
};

// The bounds of a list: fixtures (a longer answer is refused, a longer cache
// unusable), modes of one fixture and the bytes of each text (a row past
// them is unreadable), and the size of `list.json`, written and read alike.
inline constexpr std::size_t kMaxListRows = 50'000;
inline constexpr std::size_t kMaxListModes = 1'000;
inline constexpr std::size_t kMaxListTextBytes = 4'096;
inline constexpr std::uint64_t kListCacheMaxBytes = std::uint64_t(64) << 20;

// The cache's own format number (the proxy's list format is 1).
inline constexpr std::uint32_t kListCacheFormat = 2;

struct ListCache {
  std::uint32_t format = kListCacheFormat;
  std::int64_t fetched_at = 0;  // Unix seconds
  std::optional<std::string> etag;
  std::vector<ShareFixture> fixtures;

  friend bool operator==(const ListCache&, const ListCache&) = default;
};

// A row in its written form (members in order, `name`/`longName` only when present).
nlohmann::ordered_json share_fixture_json(const ShareFixture& row);

// The rows of the proxy's 200 answer to "/v1/list"; unreadable rows are
// dropped one by one. Errors: "server" with "not JSON", "a list of another
// format" or "no list".
std::expected<std::vector<ShareFixture>, GdtfShareError> read_share_list_answer(std::span<const std::uint8_t> body);

// The cache from the text of `list.json`; none when it can't be read whole
// (a repeated member, a wrong type, any unreadable row) or its format isn't 2.
std::optional<ListCache> parse_list_cache(std::string_view text);

// `list.json` read from disk; none when missing, unusable or past `cap` bytes
// (the program's cap is the default; tests hold a cache at a cap of their own).
std::optional<ListCache> read_list_cache(const std::filesystem::path& path, std::uint64_t cap = kListCacheMaxBytes);

// The `fetchedAt` of a usable `list.json`: the file is checked whole as
// read_list_cache does, without keeping its rows.
std::optional<std::int64_t> list_cache_fetched_at(const std::filesystem::path& path,
                                                   std::uint64_t cap = kListCacheMaxBytes);

// The compact text of `list.json`: no spaces or line breaks outside strings.
// Written straight from the rows, as is the list answer below.
std::string list_cache_text(const ListCache& cache);

// Writes `list.json` through the program's store writer (a fresh temporary
// name, removed when a step fails, renamed over the target); failures are
// swallowed: the list that was to be saved is answered all the same. A cache
// past `cap` bytes is not written.
void save_list_cache(const std::filesystem::path& path, const ListCache& cache,
                     std::uint64_t cap = kListCacheMaxBytes);

// The answer of gdtf_share_list: {fetchedAt, fixtures}, as its JSON text.
platform::Reply share_list_reply(const ListCache& cache);

// True for an entity tag that may be sent back in If-None-Match as it is.
bool usable_etag(std::string_view etag);

}  // namespace lumiko

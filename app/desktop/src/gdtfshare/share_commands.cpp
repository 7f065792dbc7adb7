/*
 * Answers the GDTF Share commands in two layers: functions that work on the state alone, and cmd_
 * wrappers that take state and arguments from the call. The list comes from the cache file unless
 * a refresh is asked for or the file doesn't read; then it is fetched and the file rewritten. A
 * download leaves that file alone. Network work and opening the browser go to the blocking pool,
 * while the status reads its file directly in the wrapper.
 */
#include "gdtfshare/share_commands.hpp"

#include <cstring>

#include "gdtfshare/share_list.hpp"
#include "gdtfshare/share_state.hpp"
#include "lib/blocking.hpp"
#include "lumiko/core/gdtf_archive.hpp"

namespace lumiko {
namespace {

using Result = std::expected<platform::Reply, platform::Reply>;

Result fail(const GdtfShareError& error) { return std::unexpected(share_error_reply(error)); }

std::int64_t now_seconds(const GdtfShareState& state) {
  return static_cast<std::int64_t>(core::unix_seconds(state.clock()));
}

// The size comes first because memcmp would read past a shorter body. An archive without entries
// starts with another signature and is refused as well.
bool is_zip(const std::vector<std::uint8_t>& body) {
  static constexpr std::uint8_t kLocalHeader[] = {0x50, 0x4B, 0x03, 0x04};
  return body.size() >= 4 && std::memcmp(body.data(), kLocalHeader, 4) == 0;
}

}  // namespace

Result gdtf_share_status(const GdtfShareState& state) {
  platform::Reply reply = platform::Reply::object();
  // Null stands for a cache file that is missing as well as for one that doesn't parse.
  if (auto fetched_at = list_cache_fetched_at(state.list_path()))
    reply["listFetchedAt"] = *fetched_at;
  else
    reply["listFetchedAt"] = nullptr;
  return reply;
}

Result gdtf_share_list(const GdtfShareState& state, bool refresh) {
  const auto path = state.list_path();
  std::optional<ListCache> cache = read_list_cache(path);
  // The cache's age plays no part: without a refresh, a list fetched months ago is still the
  // answer.
  if (cache && !refresh) return share_list_reply(*cache);

  auto client = share_client(state.base_url, state.limits.connection);
  if (!client) return fail(client.error());
  // A usable cache makes the refresh conditional; an entity tag that can't be
  // sent back as it is (a damaged or edited file) is left out, so the list is
  // fetched whole and the file mended by the save.
  std::optional<std::string> etag;
  if (cache && cache->etag && usable_etag(*cache->etag)) etag = cache->etag;
  // "tooBig" here is the list, not a file: say so.
  const auto list_failure = [](GdtfShareError error) {
    if (error.code == "tooBig") error.message = "GDTF Share's list of fixtures is too big for lumiko.";
    return fail(error);
  };
  auto reply = share_fetch(*client, "/v1/list", state.limits.list_timeout, etag, state.limits.list_cap);
  if (!reply) return list_failure(reply.error());

  ListCache fresh;
  // Without a cache there are no rows to reuse, so a 304 then falls through to the error branch.
  // With one, rows and entity tag stay and only the time moves on.
  if (reply->status == 304 && cache) {
    fresh = std::move(*cache);
    fresh.fetched_at = now_seconds(state);
  } else if (reply->status == 200) {
    auto rows = read_share_list_answer(reply->body);
    // Leaving before the save keeps the last good list on disk.
    if (!rows) return fail(rows.error());
    fresh.format = kListCacheFormat;
    fresh.fetched_at = now_seconds(state);
    // An answer without an entity tag clears the old one, which belonged to other rows; the next
    // refresh is then unconditional.
    fresh.etag = std::move(reply->etag);
    fresh.fixtures = std::move(*rows);
  } else {
    return list_failure(share_error_from_reply(reply->status, reply->body));
  }
  // No result comes back from the save, so the caller gets the fresh list even when it couldn't be
  // stored.
  save_list_cache(path, fresh);
  return share_list_reply(fresh);
}

Result gdtf_share_download(const GdtfShareState& state, std::uint64_t rid, std::function<bool()> gone) {
  auto client = share_client(state.base_url, state.limits.connection);
  if (!client) return fail(client.error());
  client->http.cancelled = std::move(gone);
  auto reply = share_fetch(*client, "/v1/files/" + std::to_string(rid), state.limits.download_timeout, std::nullopt,
                           state.limits.file_cap);
  if (!reply) return fail(reply.error());
  if (reply->status != 200) return fail(share_error_from_reply(reply->status, reply->body));
  // A body that isn't an archive at all, such as an HTML page sent with 200, counts as the
  // server's fault ("server"); an archive whose description can't be read is "notGdtf" below.
  if (!is_zip(reply->body)) return fail(share_error("server", "not a GDTF file"));
  // Read where it lies: the archive may be large.
  auto description = core::read_gdtf_description_bytes(
      std::string_view(reinterpret_cast<const char*>(reply->body.data()), reply->body.size()));
  // Built by hand rather than with share_error, to carry the archive reader's precise reason in
  // place of the fixed sentence.
  if (!description) return fail(GdtfShareError{"notGdtf", core::gdtf_error_message(description.error())});
  return platform::Reply(std::move(*description));
}

// The bridge's side: state, arguments, and the blocking work on the blocking pool.

CommandResult cmd_gdtf_share_status(Cmd& c) {
  LUMIKO_TRY(state, c.state<GdtfShareState>("state"));
  return gdtf_share_status(*state);
}

CommandResult cmd_gdtf_share_list(Cmd& c) {
  LUMIKO_TRY(state, c.state<GdtfShareState>("state"));
  LUMIKO_TRY(refresh, arg<bool>(c.call, "refresh"));
  auto done = on_blocking_pool(c, [state, refresh] { return gdtf_share_list(*state, refresh); });
  // Two layers of failure: the outer one is the pool's and goes out as plain text, the inner one
  // is the command's own {code, message}.
  if (!done) return std::unexpected(platform::Reply(done.error()));
  return std::move(*done);
}

CommandResult cmd_gdtf_share_download(Cmd& c) {
  LUMIKO_TRY(state, c.state<GdtfShareState>("state"));
  LUMIKO_TRY(rid, arg<std::uint64_t>(c.call, "rid"));
  // The download is its caller's alone: once its page has gone or cancelled it, its transfer ends.
  const auto gone = [reply = c.call.reply] { return reply.abandoned(); };
  auto done = on_blocking_pool(c, [state, rid, gone] { return gdtf_share_download(*state, rid, gone); });
  // Asked before the result is looked at, so an abandoned call ends as kCallerGone whether its
  // transfer was cut off or had just finished.
  if (gone()) return std::unexpected(platform::Reply(kCallerGone));
  if (!done) return std::unexpected(platform::Reply(done.error()));
  return std::move(*done);
}

CommandResult cmd_gdtf_share_open_site(Cmd& c) {
  LUMIKO_TRY(state, c.state<GdtfShareState>("state"));
  auto open = state->open_url;
  if (!open) return std::unexpected(platform::Reply("Couldn't open the browser: there is no browser opener"));
  // The address is a constant, so a page can't choose what gets opened.
  auto opened = on_blocking_pool(c, [open] { return open(kGdtfShareSite); });
  if (!opened) return std::unexpected(platform::Reply(opened.error()));
  if (!*opened) return std::unexpected(platform::Reply("Couldn't open the browser: " + opened->error()));
  return nullptr;
}

}  // namespace lumiko

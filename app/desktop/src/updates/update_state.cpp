/*
 * Keeps a found update and its downloaded bytes in step, and installs what is still pending at
 * exit. A check's result enters the cache through replace_cached_update, which drops bytes of
 * another version; install_pending_update later takes the bytes out under the cache lock, after
 * claiming the installing flag. The other functions read the skipped version, the release notes
 * and the version order without touching that state.
 */
#include "updates/update_state.hpp"

#include "lib/semver.hpp"
#include "lumiko/core/text_file.hpp"
#include "lumiko/core/unicode_text.hpp"

namespace lumiko {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

UpdateState::UpdateState(std::filesystem::path skipped, bool enabled_in)
    : skipped_path(std::move(skipped)), enabled(enabled_in) {}

std::optional<std::string> read_skipped_version(const std::filesystem::path& path) {
  auto text = core::read_text_file(path);
  if (!text) return std::nullopt;
  std::string version = core::trim_white_space(*text);
  if (version.empty()) return std::nullopt;
  return version;
}

bool replace_cached_update(UpdateCache& cache, std::optional<platform::UpdateRecord> found) {
  bool ready = false;
  if (cache.downloaded_update) {
    // Compared before `found` is moved into the cache below. With 0.36.0 downloaded, finding
    // 0.37.0 or nothing drops the bytes and answers false.
    if (found && found->version == cache.downloaded_update->update.version)
      ready = true;
    else
      cache.downloaded_update.reset();
  }
  cache.found = std::move(found);
  return ready;
}

ordered release_notes_of(const json& manifest) {
  const ordered none = ordered::array();
  auto it = manifest.find("releaseNotes");
  if (it == manifest.end() || !it->is_array()) return none;
  ordered out = ordered::array();
  // One malformed entry, note or text gives up the whole list, so the UI never gets a part of the
  // notes.
  for (const json& entry : *it) {
    if (!entry.is_object()) return none;
    auto version = entry.find("version");
    auto notes = entry.find("notes");
    if (version == entry.end() || !version->is_string() || notes == entry.end() || !notes->is_array()) return none;
    ordered notes_out = ordered::array();
    for (const json& note : *notes) {
      if (!note.is_object()) return none;
      auto type = note.find("type");
      auto text = note.find("text");
      if (type == note.end() || !type->is_string() || text == note.end() || !text->is_object()) return none;
      // Languages in ascending order of their code (the reader keeps objects sorted).
      ordered texts = ordered::object();
      for (const auto& [language, value] : text->items()) {
        if (!value.is_string()) return none;
        texts[language] = value.get<std::string>();
      }
      ordered n = ordered::object();
      n["type"] = type->get<std::string>();
      n["text"] = std::move(texts);
      notes_out.push_back(std::move(n));
    }
    ordered e = ordered::object();
    e["version"] = version->get<std::string>();
    e["notes"] = std::move(notes_out);
    out.push_back(std::move(e));
  }
  return out;
}

std::expected<bool, std::string> is_newer_version(std::string_view offered, std::string_view current) {
  auto a = parse_semver(offered);
  if (!a) return std::unexpected("the offered version “" + std::string(offered) + "” is not valid: " + a.error());
  auto b = parse_semver(current);
  if (!b) return std::unexpected("this program's version “" + std::string(current) + "” is not valid: " + b.error());
  // Equal versions compare as 0 and so are not newer: 0.36.0 over 0.35.0 gives true, 0.35.0 over
  // itself false.
  return compare_semver(*a, *b) > 0;
}

void install_pending_update(platform::App& app) {
  auto state = app.state<UpdateState>();
  if (!state) return;
  // The exchange sets the flag and reads its old value in one step, so two callers can't both
  // pass. It stays set on every return below.
  if (state->installing.exchange(true)) return;  // an install is under way or done
  auto cache = state->cache.lock();
  std::optional<DownloadedUpdate> pending = std::move(cache->downloaded_update);
  // Moving from an optional leaves it engaged with an emptied value, so it has to be reset to read
  // as nothing downloaded.
  cache->downloaded_update.reset();
  if (!pending) return;
  auto plugin = app.state<platform::UpdaterPlugin>();
  if (!plugin || !plugin->build) return;
  auto updater = plugin->build();
  if (!updater) return;
  (void)(*updater)->install(pending->update, pending->bytes);
}

}  // namespace lumiko

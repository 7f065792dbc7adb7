/*
 * Answers the page's requests about a SoundSwitch project folder. One command reads the project in
 * a blocking task and packs its details and venue bytes into a JSON record; the other checks the
 * folder and returns just a save time. Failures from the project reader pass through one helper,
 * so both commands report them in the same shape.
 */
#include <openssl/evp.h>

#include <chrono>

#include "lib/handlers.hpp"
#include "lumiko/core/unicode_text.hpp"
#include "lumiko/soundswitch/project.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;

// Every SoundSwitch command answers its errors as {kind, message}.
json send_error_reply(std::string_view kind, std::string message) {
  return json{{"kind", kind}, {"message", std::move(message)}};
}

// The texts name paths, which need not be UTF-8.
json read_error_reply(const soundswitch::ProjectReadError& error) {
  return send_error_reply(soundswitch::project_read_error_kind_word(error),
                          core::lossy_utf8(soundswitch::project_read_error_text(error)));
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  // Four characters for every three bytes begun: 4 bytes give 8. The terminating zero that
  // EVP_EncodeBlock adds lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

CommandResult cmd_soundswitch_read(Cmd& c) {
  LUMIKO_TRY(path, arg<std::string>(c.call, "path"));
  // The command still waits for this task below, so its caller gets the finished answer.
  auto work = c.app.runtime().spawn_blocking([path]() -> CommandResult {
    auto project = soundswitch::read_project(path);
    if (!project) return std::unexpected(read_error_reply(project.error()));
    json version = nullptr;
    // A project without a version or an id is still answered, with null in that field.
    if (project->version) {
      version = json{{"major", project->version->major},
                     {"minor", project->version->minor},
                     {"hotfix", project->version->hotfix},
                     {"build", project->version->build}};
    }
    json id = project->id ? json(*project->id) : json(nullptr);
    json answer = json::object();
    answer["path"] = core::lossy_utf8(project->folder.native());
    answer["id"] = std::move(id);
    answer["version"] = std::move(version);
    answer["venues"] = base64(project->venues);
    answer["venuesSize"] = project->venues.size();
    answer["venuesSavedMs"] = soundswitch::unix_ms(project->venues_saved);
    return answer;
  });
  // An exception out of the task becomes an ordinary "io" error reply here.
  try {
    return work.get();
  } catch (const std::exception& e) {
    return std::unexpected(send_error_reply("io", core::lossy_utf8(e.what())));
  }
}

// The time has the same unit as venuesSavedMs, so a page can compare the two before reading the
// whole project again.
CommandResult cmd_soundswitch_venues_saved(Cmd& c) {
  LUMIKO_TRY(path, arg<std::string>(c.call, "path"));
  auto checked = soundswitch::check_project_folder(path);
  if (!checked) return std::unexpected(read_error_reply(checked.error()));
  return soundswitch::unix_ms(*checked);
}

}  // namespace lumiko

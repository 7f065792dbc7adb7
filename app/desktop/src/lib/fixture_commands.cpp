#include "lib/app_state.hpp"
#include "lib/chosen_path.hpp"
#include "lib/handlers.hpp"
#include "lumiko/core/fixture_file.hpp"
#include "lumiko/core/plan_pdf.hpp"
#include "lumiko/core/user_fixtures.hpp"

namespace lumiko {

namespace {

CommandResult answer(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(nlohmann::json(std::move(done.error())));
  return platform::Reply(nullptr);
}

}  // namespace

// A file picked for import: a GDTF description or XML text (a string) or a JSON object.
CommandResult cmd_read_fixture_file(Cmd& c) {
  LUMIKO_TRY(path, arg<std::string>(c.call, "path"));
  auto chosen = chosen_path(c, path);
  if (!chosen) return std::unexpected(nlohmann::json(chosen.error()));
  LargeReadTurn turn;
  auto read = core::read_fixture_file(path);
  if (!read) return std::unexpected(nlohmann::json(read.error()));
  return platform::Reply(std::move(*read));
}

// The user's fixtures folder. Listing, saving and deleting hold the folder's
// lock for all their file work, so a listing never sees half of a change.
CommandResult cmd_list_user_fixtures(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  auto folder = state->fixtures_dir.lock();
  return core::list_user_fixtures(*folder);
}

CommandResult cmd_save_user_fixture(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(fixture, arg<nlohmann::json>(c.call, "fixture"));
  auto folder = state->fixtures_dir.lock();
  return answer(core::save_user_fixture(*folder, fixture));
}

CommandResult cmd_delete_user_fixture(Cmd& c) {
  LUMIKO_TRY(state, c.state<AppState>("state"));
  LUMIKO_TRY(id, arg<std::string>(c.call, "id"));
  auto folder = state->fixtures_dir.lock();
  return answer(core::delete_user_fixture(*folder, id, core::system_wall_clock()));
}

// Needs no state and takes no lock: the path is the user's pick in a save dialog.
CommandResult cmd_export_fixture_file(Cmd& c) {
  LUMIKO_TRY(path, arg<std::string>(c.call, "path"));
  LUMIKO_TRY(file, arg<nlohmann::json>(c.call, "file"));
  auto chosen = chosen_path(c, path);
  if (!chosen) return std::unexpected(nlohmann::json(chosen.error()));
  return answer(core::export_fixture_file(*chosen, file));
}

// The floor plan's PDF, one character per byte; needs no state: the path is the user's pick in a save dialog.
CommandResult cmd_export_plan_pdf(Cmd& c) {
  LUMIKO_TRY(path, arg<std::string>(c.call, "path"));
  LUMIKO_TRY(pdf, arg<std::string>(c.call, "pdf"));
  auto chosen = chosen_path(c, path);
  if (!chosen) return std::unexpected(nlohmann::json(chosen.error()));
  return answer(core::export_plan_pdf(*chosen, pdf));
}

}  // namespace lumiko

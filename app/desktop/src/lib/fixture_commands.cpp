#include "lib/handlers.hpp"
#include "lumiko/core/fixture_file.hpp"

namespace lumiko {

// A file picked for import: a GDTF description or XML text (a string) or a JSON object.
CommandResult cmd_read_fixture_file(Cmd& c) {
  LUMIKO_TRY(path, arg<std::string>(c.call, "path"));
  auto read = core::read_fixture_file(path);
  if (!read) return std::unexpected(nlohmann::json(read.error()));
  return platform::Reply(std::move(*read));
}

}  // namespace lumiko

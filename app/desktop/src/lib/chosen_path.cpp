#include "lib/chosen_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <semaphore>

#include "lumiko/core/error.hpp"

namespace lumiko {
namespace {

std::counting_semaphore<kLargeReadsAtOnce>& large_reads() {
  static std::counting_semaphore<kLargeReadsAtOnce> turns(kLargeReadsAtOnce);
  return turns;
}

std::counting_semaphore<kLargeAnswersAtOnce>& large_answers() {
  static std::counting_semaphore<kLargeAnswersAtOnce> places(kLargeAnswersAtOnce);
  return places;
}

}  // namespace

std::expected<std::filesystem::path, std::string> chosen_path(Cmd& c, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected("a path can't hold a zero character");
  const std::filesystem::path chosen(path);
  if (!chosen.is_absolute()) return std::unexpected(path + ": not an absolute path");
  if (!c.app.chosen_paths().allows(c.window(), path)) {
    return std::unexpected(path + ": not a file chosen in this window's file dialog");
  }
  struct stat st {};
  if (::stat(chosen.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(core::path_message(chosen, "not a file"));
  } else if (errno != ENOENT) {
    return std::unexpected(core::path_message(chosen, core::last_os_error().message));
  }
  return chosen;
}

LargeReadTurn::LargeReadTurn() { large_reads().acquire(); }
LargeReadTurn::~LargeReadTurn() { large_reads().release(); }

LargeAnswerPlace::LargeAnswerPlace() { large_answers().acquire(); }
LargeAnswerPlace::~LargeAnswerPlace() { large_answers().release(); }

}  // namespace lumiko

/*
 * Gives tests their own project folders and ways to look at them. A ScratchFolder holds the copy
 * that sendable_copy fills by grafting, snapshots taken before and after an action are compared
 * into a text, and first_venue_cells picks cells to send to.
 */
#include "lumiko/soundswitch_send_testing/project_copy.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch_send_testing/grafted_slots.hpp"
#include "lumiko/soundswitch_send_testing/real_samples.hpp"

#ifndef LUMIKO_SHARED_DATA
// The default is relative, so it depends on the folder the tests run in.
#define LUMIKO_SHARED_DATA "../shared/data"
#endif

namespace lumiko::soundswitch::testing {

namespace fs = std::filesystem;

// The process id keeps parallel test runs apart and the counter keeps folders within one run
// apart. A folder left by an earlier process with the same id is removed first.
ScratchFolder::ScratchFolder(const std::string& label) {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("lumiko-" + label + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Links are recorded as themselves and not followed, and anything but a regular file has empty
// bytes. An error ends the walk with the entries found so far.
FolderSnapshot snapshot_folder(const fs::path& folder) {
  FolderSnapshot out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status();
    FileState state;
    state.mode = static_cast<unsigned>(status.permissions()) & 07777;
    state.folder = fs::is_directory(status);
    if (fs::is_regular_file(status)) {
      state.bytes = slurp(it->path());
    }
    out.emplace(fs::relative(it->path(), folder).string(), std::move(state));
  }
  return out;
}

// Empty text means no difference. A name gets one line at most, so a file whose bytes and mode
// both changed is listed for its bytes.
std::string snapshot_difference(const FolderSnapshot& before, const FolderSnapshot& after) {
  std::ostringstream out;
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      out << "gone: " << name << "\n";
    } else if (found->second.bytes != state.bytes) {
      out << "other bytes: " << name << "\n";
    } else if (found->second.mode != state.mode || found->second.folder != state.folder) {
      out << "other mode: " << name << "\n";
    }
  }
  for (const auto& [name, state] : after)
    if (!before.contains(name)) out << "new: " << name << "\n";
  return out.str();
}

fs::path sample_project(const std::string& name) {
  return fs::path(LUMIKO_SHARED_DATA) / "soundswitch-samples" / name;
}

std::expected<void, std::string> sendable_copy(const fs::path& from, const fs::path& to) {
  if (auto grafted = graft_project(from, to); !grafted) return grafted;
  std::error_code ec;
  // Replacing the mode gives the copy a known one, whatever the sample had, so a test can tell
  // whether a send keeps it.
  fs::permissions(to / venues_file_name, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
  if (ec) return std::unexpected("can't set the mode of the venues file: " + ec.message());
  return {};
}

std::expected<VenueCells, std::string> first_venue_cells(const fs::path& project) {
  auto read = read_project(project.string());
  if (!read) return std::unexpected(project_read_error_text(read.error()));
  const auto lights = read_venue_lights(read->venues);
  if (lights.empty()) return std::unexpected("no venue in " + project.string());
  VenueCells out{lights[0].id, {}};
  // Cells are joined in light order and repeats are kept; a first venue without lights gives an
  // empty list and no error.
  for (const auto& light : lights[0].lights) out.cells.insert(out.cells.end(), light.cells.begin(), light.cells.end());
  return out;
}

}  // namespace lumiko::soundswitch::testing

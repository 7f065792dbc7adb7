#pragma once

// Test input only: scratch folders, copies of the real SoundSwitch projects
// to send into, and exact pictures of a folder to tell "unchanged" from
// changed (every file with the same bytes and mode, no file more or less).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/venues.hpp"

namespace lumiko::soundswitch::testing {

// A fresh folder under the system's temporary folder, removed with its owner.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& label);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct FileState {
  std::vector<std::uint8_t> bytes;  // empty for a folder
  unsigned mode = 0;                // permission bits
  bool folder = false;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// Every entry below `folder` (hidden ones too), by its path relative to it.
using FolderSnapshot = std::map<std::string, FileState>;
[[nodiscard]] FolderSnapshot snapshot_folder(const std::filesystem::path& folder);

// What differs, one line per name; empty when the two are the same.
[[nodiscard]] std::string snapshot_difference(const FolderSnapshot& before, const FolderSnapshot& after);

// The real project snapshots beside the repository ("c05e3be", "805f6c9").
[[nodiscard]] std::filesystem::path sample_project(const std::string& name);

// A copy of a real project that a send accepts: `.ssproj` says 2.11.0 and the
// venues file has the grafted 2.11 slot table (graft_project); the venues
// file gets mode 0755, as SoundSwitch leaves it.
[[nodiscard]] std::expected<void, std::string> sendable_copy(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);

// The first venue of a venues file and its cells.
struct VenueCells {
  Guid venue{};
  std::vector<VenueCell> cells;
};
[[nodiscard]] std::expected<VenueCells, std::string> first_venue_cells(const std::filesystem::path& project);

}  // namespace lumiko::soundswitch::testing

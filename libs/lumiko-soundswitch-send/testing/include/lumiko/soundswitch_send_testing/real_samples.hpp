#pragma once

// The real SoundSwitch project snapshots beside the repository, for tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumiko::soundswitch::testing {

inline constexpr const char* real_snapshots[] = {"c05e3be", "805f6c9"};

// The folder of the snapshots, from the build's shared data setting.
inline std::filesystem::path samples_folder(const std::filesystem::path& shared_data) {
  return shared_data / "soundswitch-samples";
}

inline bool have_real_snapshots(const std::filesystem::path& samples) {
  for (const char* snapshot : real_snapshots)
    if (!std::filesystem::exists(samples / snapshot / "SoundSwitchAutoLoopsEx.bin")) return false;
  return true;
}

inline std::vector<std::uint8_t> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace lumiko::soundswitch::testing

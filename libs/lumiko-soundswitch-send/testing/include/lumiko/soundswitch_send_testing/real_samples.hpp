#pragma once

// The real SoundSwitch project snapshots beside the repository, for tests.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumiko/soundswitch/autoloop_file.hpp"
#include "lumiko/soundswitch_send/autoloop_writer.hpp"
#include "lumiko/soundswitch_send/request.hpp"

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

// A file's bytes in one read (empty when it can't be read): the projects hold tens of megabytes, and the
// sanitizer builds make a byte at a time very slow.
inline std::vector<std::uint8_t> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A slot file as SoundSwitch 2.11 would save it again: the same model at
// sub-version 13 (no real 2.11 file exists to test with); empty when the bytes
// don't read.
inline std::vector<std::uint8_t> resaved_as_13(const std::vector<std::uint8_t>& bytes) {
  auto model = parse_autoloop_file(bytes);
  if (!model) return {};
  model->sub_version = 13;
  auto encoded = encode_autoloop_file(*model);
  return encoded ? std::move(encoded->bytes) : std::vector<std::uint8_t>{};
}

// An autoloop for slot 40 of a venue with only Main cues: dark to full over a bar.
inline AutoloopToSend slot_40_request(const Guid& venue, std::uint32_t bars) {
  AutoloopToSend r;
  r.venue = venue;
  r.slot = 40;
  r.name = "Lumiko 40";
  r.bars = bars;
  r.main.intensity = {{0, 0.0}, {2400, 1.0}};
  return r;
}

}  // namespace lumiko::soundswitch::testing

#pragma once

// Recordings made in memory and their bytes as the file format lays them out,
// built here independently of the writer so tests can compare against them.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumiko/core/recording_file.hpp"

namespace lumiko::core::testing {

inline RecordingMeta sample_meta(std::string name = "Gig", std::string created = "2026-03-01T20:15:00.000Z") {
  return RecordingMeta{std::move(name), std::move(created), "live", "0.35.0"};
}

inline RecordedFrame frame(std::uint32_t t, std::uint16_t port, std::vector<std::uint8_t> data) {
  return RecordedFrame{t, port, std::move(data)};
}

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Magic, version, meta length and the meta text as given.
inline std::string header_bytes(const std::string& meta_text, std::uint16_t version = 1) {
  std::string out("LUMIKO\0\0", 8);
  put_le(out, version, 2);
  put_le(out, meta_text.size(), 4);
  return out + meta_text;
}

// One frame record; `length` overrides the stored length field.
inline std::string record_bytes(std::uint32_t t, std::uint16_t port, const std::vector<std::uint8_t>& data,
                                std::optional<std::uint16_t> length = std::nullopt) {
  std::string out;
  put_le(out, t, 4);
  put_le(out, port, 2);
  put_le(out, length.value_or(static_cast<std::uint16_t>(data.size())), 2);
  out.append(data.begin(), data.end());
  return out;
}

inline std::string recording_bytes(const Recording& recording) {
  std::string out = header_bytes(recording_meta_text(recording.meta));
  for (const auto& f : recording.frames) out += record_bytes(f.t, f.port_address, f.data);
  return out;
}

// With LUMIKO_FUZZ_SEEDS naming a folder, a recording file a test wrote is
// copied there as a seed for the recording file's fuzz target.
inline void keep_as_seed(const std::filesystem::path& file) {
  const char* folder = std::getenv("LUMIKO_FUZZ_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  static int n = 0;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::copy_file(file, std::filesystem::path(folder) / ("seed-" + std::to_string(++n) + ".lumikorec"),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace lumiko::core::testing

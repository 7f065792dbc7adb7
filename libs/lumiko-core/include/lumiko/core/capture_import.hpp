#pragma once

// Importing DMX from outside: a capture in JSON lines (.capture.jsonl or any
// .jsonl: one Art-Net packet a line, as an object {t, op, pa, data} or an
// array [t, op, pa, data], data in standard base64) becomes a recording of
// source "phase0-capture"; a .lumikorec file from elsewhere is copied in
// under its own meta name.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lumiko/core/error.hpp"
#include "lumiko/core/recording_file.hpp"
#include "lumiko/core/recordings.hpp"

namespace lumiko::core {

// What a capture may hold. A capture line is well under 1 KB; the file cap
// bounds the time an import takes, the frame cap the memory it holds.
struct CaptureLimits {
  std::uint64_t max_bytes = 512u * 1024u * 1024u;
  std::size_t max_line_bytes = 64u * 1024u;
  std::size_t max_frames = 1u << 20;
};

// Reads a capture file line by line. Lines that are blank, invalid, not
// "ArtDmx", without port address or data, with bad base64, or equal to their
// port's last kept frame are skipped. Data past 512 bytes is cut (a recording
// holds no more). The frames are then put in time order (equal times keep
// the file's order), shifted by the smallest time, so the earliest frame is
// at 0 and the recording lasts until the latest, and a frame equal to its
// port's frame before it in that order is dropped. Errors: the operating
// system's, "not a file" (a pipe, device or folder, also behind a link),
// the file or a line too big, too many frames, "stream did not contain
// valid UTF-8", "no DMX frames found in this capture".
std::expected<Recording, Error> parse_capture(const std::filesystem::path& path, std::string name,
                                              std::string created, const CaptureLimits& limits = {});

// The recording's name from the capture's file name: ".capture.jsonl",
// ".jsonl" and ".lumikorec" removed wherever they occur; "Imported" without a
// file name.
std::string capture_recording_name(const std::filesystem::path& path);

// Imports `path` into `folder` (which must exist) under a new file name and
// answers the new recording's summary. `created` must be an ISO 8601 time;
// the recording's name is cut to a show name's length, and a recording from
// elsewhere whose `created` is not a time gets `created`.
std::expected<RecordingSummary, Error> import_capture(const std::filesystem::path& folder,
                                                     const std::filesystem::path& path, const std::string& created,
                                                     const CaptureLimits& limits = {});

}  // namespace lumiko::core

#pragma once

// Importing DMX from outside: a capture in JSON lines (.capture.jsonl or any
// .jsonl: one Art-Net packet a line, as an object {t, op, pa, data} or an
// array [t, op, pa, data], data in standard base64) becomes a recording of
// source "phase0-capture"; a .lumikorec file from elsewhere is copied in
// under its own meta name.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lumiko/core/error.hpp"
#include "lumiko/core/recording_file.hpp"
#include "lumiko/core/recordings.hpp"

namespace lumiko::core {

// Reads a capture file line by line. Lines that are blank, invalid, not
// "ArtDmx", without port address or data, with bad base64, or equal to their
// port's last kept frame are skipped. Data past 512 bytes is cut (a recording
// holds no more); times are shifted by the smallest kept time, so the
// earliest frame is at 0 and none falls below it. Errors: the operating
// system's, "stream did not contain valid UTF-8", "no DMX frames found in
// this capture".
std::expected<Recording, Error> parse_capture(const std::filesystem::path& path, std::string name,
                                              std::string created);

// The recording's name from the capture's file name: ".capture.jsonl",
// ".jsonl" and ".lumikorec" removed wherever they occur; "Imported" without a
// file name.
std::string capture_recording_name(const std::filesystem::path& path);

// Imports `path` into `folder` (which must exist) under a new file name and
// answers the new recording's summary.
std::expected<RecordingSummary, Error> import_capture(const std::filesystem::path& folder,
                                                     const std::filesystem::path& path, const std::string& created);

}  // namespace lumiko::core

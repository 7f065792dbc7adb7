#pragma once

// The running recording: every accepted live frame that changed its universe
// is appended to a .lumikorec file as it arrives, behind the writer's
// 8192-byte buffer (no flush per frame, none on a timer). Stopping writes the
// last data of every universe again at the stop time, flushes and writes the
// summary side file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "lumiko/core/clock.hpp"
#include "lumiko/core/error.hpp"
#include "lumiko/core/live_feed.hpp"
#include "lumiko/core/recording_file.hpp"
#include "lumiko/core/recordings.hpp"
#include "lumiko/core/status.hpp"

namespace lumiko::core {

// Whole milliseconds from `start` to `now`: 0 when `now` reads earlier,
// 4294967295 when the count does not fit 32 bits.
std::uint32_t recording_ms(MonoTime start, MonoTime now);

class Recorder final : public FrameRecorder {
 public:
  Recorder(std::filesystem::path path, RecordingWriter writer, RecordingMeta meta, const Clock& clock);

  // With the recorder slot locked. A frame equal to the last record of its
  // port is not written; only the first 512 bytes count. The first write
  // error ends the appending (the file stays aligned on whole records) and
  // is answered when the recording stops.
  void record_frame(std::uint16_t port_address, std::span<const std::uint8_t> data) override;
  std::filesystem::path file_path() const override { return path; }

  std::filesystem::path path;
  RecordingWriter writer;
  RecordingMeta meta;
  const Clock& clock;
  MonoTime start;
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> latest;
  std::uint64_t frames = 0;
  std::set<std::uint16_t> ports;
  std::uint32_t lastT = 0;
  // The error that ended the appending, if one did.
  std::optional<Error> writeError;
};

// Writes the header of a new recording at `path` (write guard, file created or
// truncated) and answers the recorder, started now.
std::expected<std::unique_ptr<Recorder>, Error> start_recorder(const std::filesystem::path& path,
                                                              const RecordingMeta& meta,
                                                              const Clock& clock = steady_clock());

// Finishes a recorder already taken out of its slot: the last data of every
// port again at `stop_ms` (when later than the last record), flush, summary
// side file. The file is closed in every case. A write error met while
// recording is the answer, after what reached the file was flushed and its
// summary written.
std::expected<RecordingSummary, Error> finish_recording(std::unique_ptr<Recorder> recorder, std::uint32_t stop_ms);

// The status record's view of a running recording.
RecordingStatus recorder_status(const Recorder& recorder, MonoTime now);

// The recording's meta name: `name` trimmed of white space and cut to a show
// name's 60 characters, "Show" when nothing is left.
std::string recording_meta_name(std::string_view name);

}  // namespace lumiko::core

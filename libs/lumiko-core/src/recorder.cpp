/*
 * Records incoming frames into a recording file while the show runs. start_recorder writes the
 * header and starts the time count, record_frame adds a record when a port's data changes, and
 * finish_recording closes off the file and writes its summary. The Recorder carries the last data
 * of each port between these calls, both to skip repeats and to write the closing state. A write
 * error stays in it and is reported at the end.
 */
#include "lumiko/core/recorder.hpp"

#include "lumiko/core/show_names.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "lumiko/core/unicode_text.hpp"

namespace lumiko::core {

// Holds at the 32-bit maximum, about 49.7 days, instead of wrapping back to 0, which would put
// later frames before earlier ones.
std::uint32_t recording_ms(MonoTime start, MonoTime now) {
  const std::uint64_t ms = ms_between(start, now);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

Recorder::Recorder(std::filesystem::path path_in, RecordingWriter writer_in, RecordingMeta meta_in,
                   const Clock& clock_in)
    : path(std::move(path_in)),
      writer(std::move(writer_in)),
      meta(std::move(meta_in)),
      clock(clock_in),
      start(clock_in.now()) {}

void Recorder::record_frame(std::uint16_t port_address, std::span<const std::uint8_t> data) {
  // After the first failed write nothing more is recorded.
  if (writeError) return;
  const std::uint32_t t = recording_ms(start, clock.now());
  // Cut before the comparison, so `latest` holds just what was written and an overlong frame can
  // still be recognised as a repeat.
  const auto bytes = data.first(std::min(data.size(), kMaxRecordedFrameLength));
  auto it = latest.find(port_address);
  if (it != latest.end() && std::ranges::equal(it->second, bytes)) return;
  // `latest` and the counters change only after the write succeeds, so they describe records the
  // writer has accepted.
  if (auto put = write_frame_record(writer, t, port_address, bytes); !put) {
    writeError = put.error();
    return;
  }
  if (it == latest.end()) {
    latest.emplace(port_address, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } else {
    it->second.assign(bytes.begin(), bytes.end());
  }
  ++frames;
  lastT = std::max(lastT, t);
  ports.insert(port_address);
}

std::expected<std::unique_ptr<Recorder>, Error> start_recorder(const std::filesystem::path& path,
                                                              const RecordingMeta& meta, const Clock& clock) {
  // The header comes first: if it fails, no Recorder is made. Time 0 is the moment the Recorder is
  // constructed, after the header.
  auto writer = write_recording_header(path, meta);
  if (!writer) return std::unexpected(writer.error());
  return std::make_unique<Recorder>(path, std::move(*writer), meta, clock);
}

std::expected<RecordingSummary, Error> finish_recording(std::unique_ptr<Recorder> recorder, std::uint32_t stop_ms) {
  Recorder& r = *recorder;
  // Repeats each port's last data at the stop time so that the recording lasts until then. With
  // two ports, a last change at 3000 ms and a stop at 5000 ms, two records are added and the
  // duration becomes 5000.
  if (!r.writeError && r.lastT < stop_ms && !r.latest.empty()) {
    for (const std::uint16_t port : r.ports) {
      const auto it = r.latest.find(port);
      if (it == r.latest.end()) continue;
      if (auto put = write_frame_record(r.writer, stop_ms, port, it->second); !put) {
        (void)r.writer.close();
        return std::unexpected(put.error());
      }
      ++r.frames;
    }
    r.lastT = stop_ms;
  }
  // Has to come before the size is read below, or bytes still in the buffer would be missing from
  // it.
  if (auto flushed = r.writer.flush(); !flushed) {
    (void)r.writer.close();
    return std::unexpected(flushed.error());
  }
  RecordingSummary summary;
  summary.file = path_text(r.path.filename());
  summary.path = path_text(r.path);
  summary.meta = r.meta;
  summary.durationMs = r.lastT;
  summary.frames = r.frames;
  summary.portAddresses.assign(r.ports.begin(), r.ports.end());
  std::error_code ec;
  // The overload with an error code does not throw; a size that cannot be read is reported as 0.
  const auto size = std::filesystem::file_size(r.path, ec);
  summary.sizeBytes = ec ? 0 : static_cast<std::uint64_t>(size);
  summary.music = music_side_file(r.path).has_value();
  auto written = write_summary(r.path, summary);
  // Closed before any of the results is checked, so a failed summary does not skip the close.
  auto closed = r.writer.close();
  // A write that failed while recording ended the file early: what reached it
  // is whole and summarised, but the stop reports the failure.
  if (r.writeError) return std::unexpected(*r.writeError);
  if (!written) return std::unexpected(written.error());
  if (!closed) return std::unexpected(closed.error());
  return summary;
}

RecordingStatus recorder_status(const Recorder& recorder, MonoTime now) {
  RecordingStatus status;
  status.name = recorder.meta.name;
  status.file = path_text(recorder.path.filename());
  status.elapsedMs = ms_between(recorder.start, now);
  status.frames = recorder.frames;
  return status;
}

std::string recording_meta_name(std::string_view name) { return name_within_rules(name, "Show"); }

}  // namespace lumiko::core

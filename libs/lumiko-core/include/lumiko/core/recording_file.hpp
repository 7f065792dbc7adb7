#pragma once

// The recording file (.lumikorec): a header with the recording's metadata,
// then timed DMX frame records up to the end of the file.
//
//   offset 0   8 bytes  "LUMIKO" and two zero bytes
//   offset 8   u16      version, 1
//   offset 10  u32      length of the meta text
//   offset 14  ...      the meta as compact JSON (UTF-8)
//   then       frame records: u32 t (ms from the start), u16 port address,
//              u16 length (0..512), then that many channel bytes
//
// All integers are little-endian. There is no frame count, index, checksum or
// end marker. Records keep the order they were written in; nothing requires
// their times to rise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumiko/core/error.hpp"
#include "lumiko/core/text_file.hpp"

namespace lumiko::core {

inline constexpr std::string_view kRecordingExtension = "lumikorec";
inline constexpr std::uint16_t kRecordingVersion = 1;
inline constexpr std::size_t kRecordingHeaderSize = 14;  // magic, version, meta length
inline constexpr std::size_t kFrameRecordHeaderSize = 8;
inline constexpr std::size_t kMaxRecordedFrameLength = 512;
inline constexpr std::size_t kRecordingBufferSize = 8192;

// Sources of a recording.
inline constexpr std::string_view kRecordingSourceLive = "live";
inline constexpr std::string_view kRecordingSourceCapture = "phase0-capture";

// A recording's metadata. `created` is the text the user interface sent
// (ISO 8601 UTC with milliseconds); lists sort by it.
struct RecordingMeta {
  std::string name;
  std::string created;
  std::string source;
  std::string appVersion;

  friend bool operator==(const RecordingMeta&, const RecordingMeta&) = default;
};

// Whether `text` is an ISO 8601 date and time with its offset, as
// "2026-03-01T20:15:00.250Z" or "2026-03-01T21:15:00+01:00": four-digit year,
// valid month, day, hour, minute and second (60 for a leap second), an
// optional fraction of 1 to 9 digits, then "Z" or "±hh:mm".
bool is_iso8601_time(std::string_view text);
inline constexpr const char* kCreatedNotATime = "`created` must be an ISO 8601 time";

// What a recording file may hold when it is read whole.
struct RecordingLimits {
  std::uint64_t max_bytes = 2ull * 1024u * 1024u * 1024u;
  std::size_t max_frames = 1u << 23;
  std::uint32_t max_meta_bytes = 64u * 1024u;
};

// One frame: time in whole milliseconds from the start of the recording,
// the 15-bit port address, and 0 to 512 channel bytes.
struct RecordedFrame {
  std::uint32_t t = 0;
  std::uint16_t port_address = 0;
  std::vector<std::uint8_t> data;

  friend bool operator==(const RecordedFrame&, const RecordedFrame&) = default;
};

// A whole recording in memory, frames in file order.
struct Recording {
  RecordingMeta meta;
  std::vector<RecordedFrame> frames;

  friend bool operator==(const Recording&, const Recording&) = default;
};

// The meta as written into the header: one compact JSON object with exactly
// name, created, source, appVersion in that order. Bytes that are not UTF-8
// come out as U+FFFD.
std::string recording_meta_text(const RecordingMeta& meta);

// Reads a meta text: a JSON object in which the four members are present and
// strings (any order, other members skipped, no member twice, nothing but
// white space after it). The error carries the JSON reader's message.
std::expected<RecordingMeta, Error> parse_recording_meta(std::string_view text);

// The member rules alone, for a meta already read as JSON (the summary side
// file nests one). The error names the fault without a prefix.
std::expected<RecordingMeta, Error> recording_meta_from_json(const nlohmann::json& value);

// An open recording file behind an 8192-byte write buffer. Bytes reach the
// file when the buffer is full, on flush and on close; nothing forces them to
// stable storage. Destroying an open writer writes out what it can of the
// buffer and discards errors.
class RecordingWriter {
 public:
  RecordingWriter(RecordingWriter&& other) noexcept;
  RecordingWriter& operator=(RecordingWriter&& other) noexcept;
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;
  ~RecordingWriter();

  // Appends through the buffer; allocates nothing. A piece too large for the
  // buffer goes straight to the file after the buffer was written out.
  std::expected<void, Error> write(std::span<const std::uint8_t> bytes);
  std::expected<void, Error> flush();
  // Flushes and closes the file; the writer is closed afterwards even when
  // the flush failed.
  std::expected<void, Error> close();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend std::expected<RecordingWriter, Error> write_recording_header(const std::filesystem::path& path,
                                                                      const RecordingMeta& meta);
  RecordingWriter(int fd, std::filesystem::path path);
  void discard();

  int fd_ = -1;
  std::filesystem::path path_;
  std::unique_ptr<std::array<std::uint8_t, kRecordingBufferSize>> buffer_;
  std::size_t used_ = 0;
};

// Creates or truncates the file (after the write guard allowed the path) and
// writes magic, version, meta length and compact meta into the buffer, so a
// file just started may still be empty on disk. Errors: the guard's refusal
// (nothing touched) or the operating system's error.
std::expected<RecordingWriter, Error> write_recording_header(const std::filesystem::path& path,
                                                             const RecordingMeta& meta);

// Appends one frame record (t, port address, byte count, data) through the
// buffer in one piece: after an error none of it was written, so the file
// stays aligned on whole records. Data past 512 bytes is not written.
std::expected<void, Error> write_frame_record(RecordingWriter& writer, std::uint32_t t, std::uint16_t port_address,
                                              std::span<const std::uint8_t> data);

// Reads a whole recording file (also one still being written: it reads what
// reached the disk). Errors, besides the operating system's:
//   "failed to fill whole buffer"      the file ends inside the magic, the
//                                      version, the meta length, the meta, or
//                                      a record's port address or length
//   "not a lumiko recording"           wrong magic
//   "unsupported recording version N"  version other than 1
//   "invalid recording meta: ..."      the meta breaks its reading rules
//   "frame longer than 512 channels"   a record's length above 512
// A file that ends inside a record's time or data is complete without that
// record. Times are kept as they stand, in file order. Only a regular file
// is read ("not a file"; a link at the name too unless `links` follows it);
// a file, meta or frame count over `limits` is refused.
std::expected<Recording, Error> read_recording(const std::filesystem::path& path, Links links = Links::refuse,
                                               const RecordingLimits& limits = {});

// The same reading rules over bytes in memory.
std::expected<Recording, Error> parse_recording(std::span<const std::uint8_t> bytes,
                                                const RecordingLimits& limits = {});

// How long a recording lasts: the time of its last frame in file order (not
// the largest time), 0 without frames.
std::uint32_t recording_duration(const Recording& recording);

}  // namespace lumiko::core

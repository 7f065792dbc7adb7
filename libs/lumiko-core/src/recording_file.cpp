/*
 * Reads and writes recording files. The layout is an 8-byte magic, a 2-byte version, a 4-byte meta
 * length, the meta as JSON, and then frame records of time, port address, data length and data,
 * with numbers in little-endian order. RecordingWriter buffers the output and owns the file
 * descriptor. Reading goes through one template that works on a file or on memory, and it accepts
 * a recording whose tail was cut at certain places. The time check and the duration helper at the
 * end stand apart from this.
 */
#include "lumiko/core/recording_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/write_guard.hpp"
#include "internal.hpp"

namespace lumiko::core {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 8> kMagic = {'L', 'U', 'M', 'I', 'K', 'O', 0, 0};
constexpr std::size_t kMetaChunk = 65536;

using detail::invalid;

Error end_of_file() { return invalid("failed to fill whole buffer"); }

// Low byte first, whatever the order of the host: 0x1234 is stored as 34 12.
void put_u16(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}

// Each step takes the next higher byte: 1000 is 0x3E8 and is stored as E8 03 00 00.
void put_u32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get_u16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | static_cast<std::uint16_t>(in[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  // Goes from the last byte, the highest, down to the first, which reverses put_u32.
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// ---- reading -------------------------------------------------------------

// A file read through an 8192-byte buffer.
class FileSource {
 public:
  FileSource(FileHandle handle, std::uint64_t max_bytes) : handle_(std::move(handle)), max_bytes_(max_bytes) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Up to `size` bytes; 0 only at the end of the file.
  std::expected<std::size_t, Error> read_some(std::uint8_t* out, std::size_t size) {
    // The file is read only once the buffer is used up, so a direct read cannot overtake buffered
    // bytes.
    if (pos_ == end_) {
      // A large request skips the buffer, as a buffered reader does.
      if (size >= buffer_.size()) return read_fd(out, size);
      auto got = read_fd(buffer_.data(), buffer_.size());
      // The buffer still counts as empty after a failed read, so a later call tries the file
      // again.
      if (!got) return got;
      pos_ = 0;
      end_ = *got;
      if (end_ == 0) return std::size_t{0};
    }
    // May return less than asked for even when the file holds more. read_exact loops for this
    // reason.
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(out, buffer_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::expected<std::size_t, Error> read_fd(std::uint8_t* out, std::size_t size) {
    for (;;) {
      const ssize_t got = ::read(handle_.get(), out, size);
      if (got >= 0) {
        total_ += static_cast<std::uint64_t>(got);
        // A file that grew past its cap while it was read.
        if (total_ > max_bytes_) return std::unexpected(too_big_error(max_bytes_));
        return static_cast<std::size_t>(got);
      }
      // A signal interrupted the call before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
  }

  FileHandle handle_;
  std::uint64_t max_bytes_;
  // Bytes read from the file so far, through the buffer or past it; checked against `max_bytes_`.
  std::uint64_t total_ = 0;
  std::array<std::uint8_t, kRecordingBufferSize> buffer_{};
  // The unread part of the buffer is from `pos_` up to `end_`; equal values mean it is empty.
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Offers the same read_some as FileSource over bytes in memory. It only views them, so they must
// outlive it, and the view shrinks from the front as they are read.
class MemorySource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::expected<std::size_t, Error> read_some(std::uint8_t* out, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size());
    if (n > 0) std::memcpy(out, bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Tells a source that ended from one that failed, so the caller can decide whether an early end is
// acceptable.
enum class Fill { whole, ended };

// Reads exactly `size` bytes, or reports that the source ended first (after
// consuming what was left).
template <class Source>
std::expected<Fill, Error> read_exact(Source& source, std::uint8_t* out, std::size_t size) {
  // A size of 0 returns `whole` without touching the source, so a frame without data at the very
  // end of a file still counts as complete.
  while (size > 0) {
    auto got = source.read_some(out, size);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return Fill::ended;
    out += *got;
    size -= *got;
  }
  return Fill::whole;
}

// A field that must be there whole: the end of the source is an error.
template <class Source>
std::expected<void, Error> read_field(Source& source, std::uint8_t* out, std::size_t size) {
  auto filled = read_exact(source, out, size);
  if (!filled) return std::unexpected(filled.error());
  if (*filled == Fill::ended) return std::unexpected(end_of_file());
  return {};
}

// The meta text: grown as bytes arrive, so a damaged length that claims more
// than the file holds costs no more memory than the file.
template <class Source>
std::expected<std::string, Error> read_meta_text(Source& source, std::uint32_t length) {
  std::string text;
  std::size_t left = length;
  while (left > 0) {
    // A length of 70000 is read as 65536 and then 4464 bytes. The text grows by one chunk at a
    // time, and a source that ends early stops it there.
    const std::size_t chunk = std::min(left, kMetaChunk);
    const std::size_t at = text.size();
    text.resize(at + chunk);
    if (auto read = read_field(source, reinterpret_cast<std::uint8_t*>(text.data() + at), chunk); !read) {
      return std::unexpected(read.error());
    }
    left -= chunk;
  }
  return text;
}

// Shared by file and memory sources, so both follow the same rules. Each header field is checked
// before the next one is read, which lets a short foreign file be named as not a recording instead
// of as cut off.
template <class Source>
std::expected<Recording, Error> read_from(Source& source, const RecordingLimits& limits) {
  std::array<std::uint8_t, kRecordingHeaderSize> header{};
  if (auto read = read_field(source, header.data(), kMagic.size()); !read) return std::unexpected(read.error());
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin()))
    return std::unexpected(invalid("not a lumiko recording"));
  if (auto read = read_field(source, header.data() + 8, 2); !read) return std::unexpected(read.error());
  const std::uint16_t version = get_u16(header.data() + 8);
  if (version != kRecordingVersion) {
    return std::unexpected(invalid("unsupported recording version " + std::to_string(version)));
  }
  if (auto read = read_field(source, header.data() + 10, 4); !read) return std::unexpected(read.error());
  const std::uint32_t meta_length = get_u32(header.data() + 10);
  // Checked before any of the meta text is read, so the limit also bounds the memory used for it.
  if (meta_length > limits.max_meta_bytes) return std::unexpected(invalid("recording meta too long"));
  auto meta_text = read_meta_text(source, meta_length);
  if (!meta_text) return std::unexpected(meta_text.error());
  auto meta = parse_recording_meta(*meta_text);
  if (!meta) return std::unexpected(meta.error());

  Recording recording;
  recording.meta = std::move(*meta);
  for (;;) {
    std::array<std::uint8_t, kFrameRecordHeaderSize> head{};
    // Where a cut falls decides the outcome. With 3 bytes left, the time is incomplete and reading
    // ends well. With 6 left, the port address and length are incomplete and the read fails. With
    // 10 left and 4 data bytes promised, the record is dropped and the earlier frames are kept.
    auto time = read_exact(source, head.data(), 4);
    if (!time) return std::unexpected(time.error());
    if (*time == Fill::ended) break;  // cut inside (or right before) a record's time: complete
    if (auto read = read_field(source, head.data() + 4, 4); !read) return std::unexpected(read.error());
    const std::uint16_t length = get_u16(head.data() + 6);
    // Checked before the data buffer is sized from it.
    if (length > kMaxRecordedFrameLength) return std::unexpected(invalid("frame longer than 512 channels"));
    RecordedFrame frame;
    frame.t = get_u32(head.data());
    frame.port_address = get_u16(head.data() + 4);
    frame.data.resize(length);
    auto data = read_exact(source, frame.data.data(), length);
    if (!data) return std::unexpected(data.error());
    if (*data == Fill::ended) break;  // cut inside a record's data: complete without it
    // Tested only once a further whole frame has been read, so a recording with exactly
    // `max_frames` frames passes.
    if (recording.frames.size() >= limits.max_frames) {
      return std::unexpected(invalid("more than " + std::to_string(limits.max_frames) + " frames"));
    }
    recording.frames.push_back(std::move(frame));
  }
  return recording;
}

}  // namespace

// ---- meta ----------------------------------------------------------------

std::string recording_meta_text(const RecordingMeta& meta) {
  nlohmann::ordered_json j;
  j["name"] = meta.name;
  j["created"] = meta.created;
  j["source"] = meta.source;
  j["appVersion"] = meta.appVersion;
  // Compact output. The `replace` handler puts a replacement character where a string is not valid
  // UTF-8; the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<RecordingMeta, Error> recording_meta_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(invalid("expected a JSON object"));
  RecordingMeta meta;
  // Pairs each member name with the field it fills, so one loop checks all four. Each must be
  // present and a string, the first one that fails is named in the error, and other members are
  // ignored.
  const std::pair<const char*, std::string*> members[] = {
      {"name", &meta.name}, {"created", &meta.created}, {"source", &meta.source}, {"appVersion", &meta.appVersion}};
  for (const auto& [key, slot] : members) {
    const auto it = value.find(key);
    if (it == value.end()) return std::unexpected(invalid(std::string("missing member `") + key + "`"));
    if (!it->is_string()) return std::unexpected(invalid(std::string("member `") + key + "` is not a string"));
    *slot = it->get<std::string>();
  }
  return meta;
}

std::expected<RecordingMeta, Error> parse_recording_meta(std::string_view text) {
  // Puts the same prefix on syntax errors and on member errors, so the message says which part of
  // the file was at fault.
  const auto fail = [](const Error& error) {
    return std::unexpected(invalid("invalid recording meta: " + error.message));
  };
  auto parsed = parse_json_strict(text);
  if (!parsed) return fail(parsed.error());
  auto meta = recording_meta_from_json(*parsed);
  if (!meta) return fail(meta.error());
  return meta;
}

// ---- writing -------------------------------------------------------------

RecordingWriter::RecordingWriter(int fd, fs::path path)
    : fd_(fd), path_(std::move(path)), buffer_(std::make_unique<std::array<std::uint8_t, kRecordingBufferSize>>()) {}

// Leaves the source with descriptor -1. Its destructor then closes nothing, and later calls on it
// fail with EBADF.
RecordingWriter::RecordingWriter(RecordingWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

RecordingWriter& RecordingWriter::operator=(RecordingWriter&& other) noexcept {
  if (this != &other) {
    // The file held so far is flushed and closed before its descriptor is overwritten, or that
    // descriptor would leak.
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

RecordingWriter::~RecordingWriter() { discard(); }

// Last resort for a writer that was not closed: it still tries to flush, but errors are lost.
// Callers who need to know whether the data arrived must call close().
void RecordingWriter::discard() {
  if (fd_ < 0) return;
  (void)flush();
  ::close(fd_);
  fd_ = -1;
}

std::expected<void, Error> RecordingWriter::flush() {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  std::size_t done = 0;
  // A write may take only part of the data, so the loop goes on from where it stopped.
  while (done < used_) {
    const ssize_t put = ::write(fd_, buffer_->data() + done, used_ - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // Taken first, before another call can change errno.
      const Error error = put < 0 ? last_os_error() : make_error("failed to write whole buffer", ErrorKind::write_zero);
      // What did not reach the file stays buffered for the next attempt.
      std::memmove(buffer_->data(), buffer_->data() + done, used_ - done);
      // With 100 bytes buffered and 40 written, the other 60 now stand at the front and `used_` is
      // 60.
      used_ -= done;
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(put);
  }
  used_ = 0;
  return {};
}

// Data smaller than the buffer is either taken whole or, if the flush before it fails, not at all.
// Success means accepted, not yet in the file.
std::expected<void, Error> RecordingWriter::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  if (used_ + bytes.size() > buffer_->size()) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  // Data as large as the buffer goes straight to the file. The buffer is empty at this point,
  // because anything in it would have forced the flush above, so the order of bytes is kept.
  if (bytes.size() >= buffer_->size()) {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return std::unexpected(last_os_error());
      if (put == 0) return std::unexpected(make_error("failed to write whole buffer", ErrorKind::write_zero));
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
  }
  if (!bytes.empty()) std::memcpy(buffer_->data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

std::expected<void, Error> RecordingWriter::close() {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  auto flushed = flush();
  // Cleared before the descriptor is closed, so the destructor cannot close the same number again,
  // even after an error.
  const int fd = std::exchange(fd_, -1);
  used_ = 0;
  // An error from the flush takes precedence, since it came first; the close error is reported
  // only if the flush went well.
  if (::close(fd) != 0 && flushed) return std::unexpected(last_os_error());
  return flushed;
}

std::expected<RecordingWriter, Error> write_recording_header(const fs::path& path, const RecordingMeta& meta) {
  // Must come before the open, because O_TRUNC empties an existing file at once.
  if (auto guarded = guard_write_path(path); !guarded) return std::unexpected(guarded.error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  // Owns the descriptor from here on, so each early return below closes it.
  RecordingWriter writer(fd, path);
  const std::string text = recording_meta_text(meta);
  std::array<std::uint8_t, kRecordingHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  put_u16(header.data() + 8, kRecordingVersion);
  // The length counts bytes, not characters, as the reader takes that many bytes for the meta.
  put_u32(header.data() + 10, static_cast<std::uint32_t>(text.size()));
  if (auto put = writer.write(header); !put) return std::unexpected(put.error());
  const std::span<const std::uint8_t> meta_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto put = writer.write(meta_bytes); !put) return std::unexpected(put.error());
  return writer;
}

std::expected<void, Error> write_frame_record(RecordingWriter& writer, std::uint32_t t, std::uint16_t port_address,
                                              std::span<const std::uint8_t> data) {
  // One piece, so the record reaches the buffer whole or not at all and a
  // failed write never leaves half a record in front of the next one.
  std::array<std::uint8_t, kFrameRecordHeaderSize + kMaxRecordedFrameLength> record{};
  // Cut to the longest frame that read_from accepts; a longer one would make the file unreadable.
  const std::size_t n = std::min(data.size(), kMaxRecordedFrameLength);
  put_u32(record.data(), t);
  put_u16(record.data() + 4, port_address);
  put_u16(record.data() + 6, static_cast<std::uint16_t>(n));
  if (n > 0) std::memcpy(record.data() + kFrameRecordHeaderSize, data.data(), n);
  // Only the part in use is written: time at offset 0, port address at 4, length at 6, then `n`
  // data bytes.
  return writer.write(std::span<const std::uint8_t>(record.data(), kFrameRecordHeaderSize + n));
}

std::expected<Recording, Error> read_recording(const fs::path& path, Links links, const RecordingLimits& limits) {
  auto file = open_regular_file(path, links);
  if (!file) return std::unexpected(file.error());
  // Refuses a file that is too large before reading it. FileSource gets the same limit for one
  // that grows during the read.
  if (file->size > limits.max_bytes) return std::unexpected(too_big_error(limits.max_bytes));
  FileSource source(std::move(file->handle), limits.max_bytes);
  return read_from(source, limits);
}

// The bytes are needed only during the call, since the frames and meta returned hold their own
// copies.
std::expected<Recording, Error> parse_recording(std::span<const std::uint8_t> bytes, const RecordingLimits& limits) {
  MemorySource source(bytes);
  return read_from(source, limits);
}

// Accepts a full date and time with seconds, an optional fraction, and a zone that must be given
// as Z or as an offset such as +02:00. `at` moves through the text, and a match counts only if it
// ends exactly at the end.
bool is_iso8601_time(std::string_view text) {
  std::size_t at = 0;
  // Reads a fixed count of digits and checks the range. It may move `at` and still return false,
  // which does no harm because each caller then gives up.
  const auto number = [&](std::size_t digits, int low, int high) {
    if (text.size() < at + digits) return false;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at += digits;
    return value >= low && value <= high;
  };
  // Leaves `at` in place on a mismatch, so the zone check can try Z first and then look for a sign
  // at the same spot.
  const auto mark = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  if (!number(4, 0, 9999)) return false;
  // Cannot throw, as number() has just confirmed four digits.
  const int year = std::stoi(std::string(text.substr(0, 4)));
  if (!mark('-') || !number(2, 1, 12)) return false;
  const int month = std::stoi(std::string(text.substr(5, 2)));
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table gives February 29 days, and other years get 28 here. 1900 is divisible by 100 but
  // not by 400, so it has 28; 2000 has 29.
  const int days = month == 2 && !leap ? 28 : kDays[month - 1];
  if (!mark('-') || !number(2, 1, days)) return false;
  // Second 60 is allowed for leap seconds.
  if (!mark('T') || !number(2, 0, 23) || !mark(':') || !number(2, 0, 59) || !mark(':') || !number(2, 0, 60)) {
    return false;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    // Stops after a tenth digit, which is enough to refuse the fraction below; one to nine digits
    // pass.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 10) {
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 9) return false;
  }
  if (mark('Z')) return at == text.size();
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  ++at;
  return number(2, 0, 23) && mark(':') && number(2, 0, 59) && at == text.size();
}

// Takes the time of the last frame, so it relies on frames being in time order. The closing
// records of finish_recording are what extend it to the stop time. Without frames it is 0.
std::uint32_t recording_duration(const Recording& recording) {
  return recording.frames.empty() ? 0 : recording.frames.back().t;
}

}  // namespace lumiko::core
